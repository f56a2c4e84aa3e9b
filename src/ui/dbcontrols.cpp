/*
 * Binds widgets to a data source: a one-column model with a grid over it, a four-button navigator
 * and a label for one field. Each holds a link to the source and passes it a callback, through
 * which later events reach the widget. Movement also runs the other way, as a row picked in the
 * grid or a navigator click moves the data set itself. The widgets share no state with each other,
 * so they stay in step only by being given the same source. Until SetDataSource is called they
 * have nothing to show.
 */
#include "dbcontrols.h"

#include "messages.h"
#include "pictures.h"

#include "db/dataset.h"
#include "vocabulary/vocabulary.h"

#include <QHeaderView>
#include <QToolButton>

// ---- TDataSetModel -------------------------------------------------------------

TDataSetModel::TDataSetModel(const QString &field, const QString &title, QObject *parent)
    : QAbstractTableModel(parent), m_field(field), m_title(title)
{
}

void TDataSetModel::SetDataSource(TDataSource *source)
{
    m_link.Bind(source, [this](DataEvent event) { changed(int(event)); });
    // The explicit call loads whatever the source holds at this moment, since the callback just
    // bound only serves later events.
    changed(int(DataEvent::Opened));
}

// Takes the event as an int and sorts it into two cases: a plain move, which only emits the
// signal, and everything else, which resets the model. A RowChanged whose RecordCount differs from
// m_rows also resets, because the view would otherwise keep a stale row count.
void TDataSetModel::changed(int event)
{
    TFIBDataSet *dataSet = m_link.DataSet();
    if (event == int(DataEvent::RowChanged) && dataSet && dataSet->RecordCount() == m_rows) {
        emit currentRowChanged(dataSet->RecNo());
        return;
    }
    // A grid shows every row: the user list is small and fetched whole.
    beginResetModel();
    if (dataSet && dataSet->Active()) {
        // Read before FetchAll, so the signal below names the row that was current when the event
        // came in.
        const int current = dataSet->RecNo();
        dataSet->FetchAll();
        m_rows = dataSet->RecordCount();
        // The reset must end before the signal, because the grid answers it with selectRow, which
        // needs the new row count in place.
        endResetModel();
        emit currentRowChanged(current);
    } else {
        m_rows = 0;
        endResetModel();
    }
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    // Rows hang only under the invalid root index; a cell has no children, as Qt expects of a
    // table model.
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    TFIBDataSet *dataSet = m_link.DataSet();
    if (role != Qt::DisplayRole || !dataSet)
        return QVariant();
    // Looked up by name on each call, so a data set opened with other columns needs no update
    // here; a negative index gives an empty cell.
    const int field = dataSet->FieldIndex(m_field);
    // Checked against the live count and not m_rows, which is only as fresh as the last reset.
    if (field < 0 || index.row() >= dataSet->RecordCount())
        return QVariant();
    const TCell &cell = dataSet->Cell(index.row(), field);
    // A name shown with what cannot be seen made visible (the data set keeps it as stored).
    return cell.kind == TCell::Null ? QString() : vocabulary::escaped(cell.value());
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_title;
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) {
        TFIBDataSet *dataSet = m_link.DataSet();
        // The arrow is worked out from RecNo at paint time and not stored, so a move shows only
        // once the header is repainted.
        return dataSet && dataSet->RecNo() == section ? QStringLiteral("\u25B6") : QString();
    }
    if (orientation == Qt::Horizontal && role == Qt::ForegroundRole)
        return QColor(0, 0, 128);
    return QVariant();
}

// ---- TDBGrid -------------------------------------------------------------------

TDBGrid::TDBGrid(const QString &field, const QString &title, QWidget *parent)
    : QTableView(parent), m_model(new TDataSetModel(field, title, this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(16);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QFont bold = font();
    bold.setBold(true);
    horizontalHeader()->setFont(bold);
    setTabKeyNavigation(false);

    // Data set to view. A negative row leaves the selection alone, but the header is repainted in
    // either case so that the old arrow goes away.
    connect(m_model, &TDataSetModel::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            selectRow(row);
            scrollTo(m_model->index(row, 0));
        }
        verticalHeader()->viewport()->update();
    });
    // View to data set. This has to come after setModel, which creates the selection model
    // connected here.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &index) {
        TFIBDataSet *dataSet = m_model->DataSet();
        if (!index.isValid() || !dataSet)
            return;
        // Breaks the loop between the two directions: a selection made because the data set moved
        // arrives here with RecNo already equal, and nothing more is done.
        if (dataSet->RecNo() != index.row())
            ui::guard([dataSet, &index] { dataSet->SetRecNo(index.row()); });
    });
}

void TDBGrid::SetDataSource(TDataSource *source)
{
    m_model->SetDataSource(source);
}

// ---- TDBNavigator --------------------------------------------------------------

TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent)
{
    const ui::Picture pictures[4] = {ui::Picture::First, ui::Picture::Prior, ui::Picture::Next, ui::Picture::Last};
    const char *names[4] = {"First", "Prior", "Next", "Last"};
    for (int k = 0; k < 4; ++k) {
        m_buttons[k] = new QToolButton(this);
        m_buttons[k]->setObjectName(QString::fromLatin1(names[k]));
        m_buttons[k]->setAutoRaise(true);
        m_buttons[k]->setIcon(ui::picture(pictures[k]));
        m_buttons[k]->setIconSize(QSize(10, 10));
        m_buttons[k]->setFocusPolicy(Qt::TabFocus);
        // The data set is fetched at the click and not captured, so the buttons keep working after
        // another source is bound.
        connect(m_buttons[k], &QToolButton::clicked, this, [this, k] {
            ui::guard([this, k] {
                TFIBDataSet *data = dataSet();
                if (!data)
                    return;
                switch (k) {
                case 0: data->First(); break;
                case 1: data->Prior(); break;
                case 2: data->Next(); break;
                case 3: data->Last(); break;
                }
                updateButtons();
            });
        });
    }
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(m_buttons[0]);
    updateButtons();
}

void TDBNavigator::SetDataSource(TDataSource *source)
{
    m_link.Bind(source, [this](DataEvent) { updateButtons(); });
    updateButtons();
}

void TDBNavigator::SetHints(const QStringList &hints)
{
    // Stops at the shorter of the two: with two hints only First and Prior get one, and the other
    // tips stay as they were.
    for (int k = 0; k < 4 && k < hints.size(); ++k)
        m_buttons[k]->setToolTip(hints[k]);
}

// Folds a closed data set into null, so that callers have one test to make.
TFIBDataSet *TDBNavigator::dataSet() const
{
    TFIBDataSet *data = m_link.DataSet();
    return data && data->Active() ? data : nullptr;
}

void TDBNavigator::updateButtons()
{
    TFIBDataSet *data = dataSet();
    const bool atFirst = !data || data->RecNo() <= 0;
    // Standing on the last counted row is not enough, Eof must hold as well. With RecordCount 5
    // and RecNo 4, Next and Last stay enabled while Eof is false. A negative RecNo counts as both
    // ends and disables all four.
    const bool atLast = !data || data->RecNo() < 0 || (data->Eof() && data->RecNo() == data->RecordCount() - 1);
    m_buttons[0]->setEnabled(!atFirst);
    m_buttons[1]->setEnabled(!atFirst);
    m_buttons[2]->setEnabled(!atLast);
    m_buttons[3]->setEnabled(!atLast);
}

void TDBNavigator::resizeEvent(QResizeEvent *)
{
    const int width = this->width() / 4;
    // The last button takes what the division leaves over: a width of 50 gives 12, 12, 12 and 14.
    for (int k = 0; k < 4; ++k)
        m_buttons[k]->setGeometry(k * width, 0, k == 3 ? this->width() - 3 * width : width, height());
}

// ---- TDBText -------------------------------------------------------------------

TDBText::TDBText(const QString &field, QWidget *parent) : QLabel(parent), m_field(field)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

void TDBText::SetDataSource(TDataSource *source)
{
    m_link.Bind(source, [this](DataEvent) { refresh(); });
    refresh();
}

void TDBText::refresh()
{
    TFIBDataSet *dataSet = m_link.DataSet();
    // Without an open data set or the field the label is emptied, so no text of an earlier row
    // stays behind; the test also comes before FieldByName is asked for the field.
    if (!dataSet || !dataSet->Active() || dataSet->FieldIndex(m_field) < 0) {
        clear();
        return;
    }
    setText(dataSet->FieldByName(m_field).AsString());
}
