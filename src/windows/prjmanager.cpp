/*
 * Lets the user pick, add, change and delete stored projects, keeping m_store, the list and the
 * boxes in step. A list row has the index of its record in m_store, so the list is refilled or
 * extended after each change, with its signals blocked. ListBox1Click carries a record into the
 * boxes; Valid, Storable and StoreFields, in that order, carry the boxes back into a record. The
 * enabled state of Update doubles as the mark that a box was visited, which Open reads. The
 * constructor loads the file once; each showing starts from m_store.
 */
#include "prjmanager.h"

#include "checkallform.h"

#include "ui/filenameedit.h"
#include "ui/focus.h"
#include "ui/messages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <cstring>

// Suggestions for ComboBox2, not a check: the box is editable, so another name can be typed, and a
// stored name that is not listed here is still shown.
const QStringList TPrjmanager::CharSets = {"NONE", "OCTETS", "ASCII", "UNICODE_FSS", "SJIS_0208", "EUCJ_0208", "DOS437",
                                           "DOS850", "DOS865", "ISO8859_1", "DOS852", "DOS857", "DOS860", "DOS861",
                                           "DOS863", "CYRL", "WIN1250", "WIN1251", "WIN1252", "WIN1253", "WIN1254",
                                           "NEXT", "KSC_5601", "BIG_5", "GB_2312",
                                           // What most current databases use.
                                           "UTF8"};

namespace {

// The list's rows are 13 pixels high, as the dialog is laid out for.
class RowHeight : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the width the base class measures, so long names still count for horizontal scrolling,
    // and replaces the height alone.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 13);
    }
};

// For controls whose constructor needs nothing but the parent, which then owns them: no delete is
// needed.
template <class T> T *make(QWidget *parent, const char *name)
{
    auto *control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

TRxLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height)
{
    auto *control = new TRxLabel(text, parent);
    control->setObjectName(QString::fromLatin1(name));
    place(control, left, top, width, height);
    control->adjustSize();
    // An opaque background lets a label that lies on a bevel's edge cover the line behind its
    // text.
    control->setAutoFillBackground(true);
    return control;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint, int left, int top,
                    int width, int height)
{
    auto *control = make<QPushButton>(parent, name);
    control->setText(caption);
    control->setToolTip(hint);
    // Qt makes push buttons in a dialog auto-default, so Enter would press the one with the focus.
    // Turned off here, Enter stays with the one button made default, Open.
    control->setAutoDefault(false);
    place(control, left, top, width, height);
    return control;
}

} // namespace

TPrjmanager::TPrjmanager(const QString &projectFilePath, QWidget *parent)
    : TForm(QStringLiteral("Project Manager"), 617, 217, parent), m_path(projectFilePath)
{
    setObjectName(QStringLiteral("Prjmanager"));
    setModal(true);
    QWidget *c = Client();

    // The bevels are made first because later siblings are stacked above earlier ones: made last,
    // they would lie over the controls inside them.
    Bevel3 = make<TBevel>(c, "Bevel3");
    place(Bevel3, 4, 8, 193, 37);
    Bevel1 = make<TBevel>(c, "Bevel1");
    place(Bevel1, 4, 56, 193, 125);
    Bevel2 = make<TBevel>(c, "Bevel2");
    place(Bevel2, 200, 8, 413, 173);

    Edit3 = make<QLineEdit>(c, "Edit3");
    place(Edit3, 8, 16, 181, 21);
    ListBox1 = make<QListWidget>(c, "ListBox1");
    place(ListBox1, 8, 64, 185, 113);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setSortingEnabled(false);
    // Holds because RowHeight gives each row the same height; the view may then measure one row
    // for all.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new RowHeight(ListBox1));

    RxLabel3 = label(c, "RxLabel3", QStringLiteral("Server"), 208, 24, 33, 13);
    Edit1 = make<QLineEdit>(c, "Edit1");
    place(Edit1, 260, 20, 133, 21);
    RxLabel4 = label(c, "RxLabel4", QStringLiteral("Protocol"), 428, 24, 41, 13);
    ComboBox1 = make<QComboBox>(c, "ComboBox1");
    ComboBox1->setEditable(true);
    // Typed text stays in the edit line: Enter does not add it to the list of protocols.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems({"Local", "TCP/IP", "NetBEUI", "IPX/SPX"});
    ComboBox1->setEditText(QStringLiteral("Local"));
    place(ComboBox1, 492, 20, 109, 21);
    RxLabel5 = label(c, "RxLabel5", QStringLiteral("Path to the ISC4.GDB"), 208, 52, 106, 13);
    FilenameEdit1 = make<TFilenameEdit>(c, "FilenameEdit1");
    FilenameEdit1->SetText(QStringLiteral("isc4.gdb"));
    FilenameEdit1->SetFilter(QStringLiteral("Isc4.gdb|isc4.gdb"));
    place(FilenameEdit1, 260, 68, 345, 21);
    RxLabel6 = label(c, "RxLabel6", QStringLiteral("Database"), 208, 96, 48, 13);
    FilenameEdit2 = make<TFilenameEdit>(c, "FilenameEdit2");
    FilenameEdit2->SetText(QStringLiteral("*.gdb"));
    FilenameEdit2->SetFilter(QStringLiteral("InterBase databases (*.gdb)|*.gdb"));
    place(FilenameEdit2, 260, 112, 345, 21);
    RxLabel7 = label(c, "RxLabel7", QStringLiteral("CharSet"), 208, 152, 40, 13);
    ComboBox2 = make<QComboBox>(c, "ComboBox2");
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->addItems(CharSets);
    ComboBox2->setEditText(QString());
    place(ComboBox2, 260, 148, 145, 21);
    RxLabel8 = label(c, "RxLabel8", QStringLiteral("Username"), 412, 152, 50, 13);
    Edit2 = make<QLineEdit>(c, "Edit2");
    place(Edit2, 472, 148, 133, 21);

    // The frame titles sit on the frames' top edges, above them.
    RxLabel9 = label(c, "RxLabel9", QStringLiteral(" Project name "), 20, 0, 70, 13);
    RxLabel1 = label(c, "RxLabel1", QStringLiteral(" Projects "), 20, 48, 46, 13);
    RxLabel2 = label(c, "RxLabel2", QStringLiteral("Connect settings"), 212, 4, 81, 13);

    BitBtn1 = button(c, "BitBtn1", QStringLiteral("Save new"), QStringLiteral("Save new project"), 4, 188, 61, 25);
    BitBtn2 = button(c, "BitBtn2", QStringLiteral("Delete"), QStringLiteral("Delete project"), 70, 188, 61, 25);
    BitBtn5 = button(c, "BitBtn5", QStringLiteral("Update"), QStringLiteral("Update project"), 136, 188, 61, 25);
    // Stays off until one of the exit handlers below turns it on.
    BitBtn5->setEnabled(false);
    BitBtn3 = button(c, "BitBtn3", QStringLiteral("Open"), QStringLiteral("Open project"), 456, 188, 75, 25);
    BitBtn3->setDefault(true);
    BitBtn4 = button(c, "BitBtn4", QStringLiteral("Cancel"), QString(), 536, 188, 75, 25);
    SetCancelButton(BitBtn4);
    CheckAllButton = button(c, "CheckAllButton", QStringLiteral("Check all..."),
                            QStringLiteral("Check the grants of the projects"), 376, 188, 75, 25);
    // Made once as a child of this dialog, and used again at each press of the button.
    CheckAll = new TCheckAllForm(this);

    // Tab order: the list first, then the name, the connection settings and the buttons.
    const QList<QWidget *> tabOrder{ListBox1,      Edit3,     Edit1,   ComboBox1,     FilenameEdit1,
                                    FilenameEdit2, ComboBox2, Edit2,   BitBtn1,       BitBtn2,
                                    BitBtn5,       BitBtn3,   BitBtn4, CheckAllButton};
    // setTabOrder links two widgets at a time, so the 14 entries need 13 calls; k + 1 < size keeps
    // the second index inside the list.
    for (int k = 0; k + 1 < tabOrder.size(); ++k)
        setTabOrder(tabOrder[k], tabOrder[k + 1]);

    // Both signals are needed: a click on the row that is already current changes no row, yet must
    // bring the stored values back into the boxes. A click on another row may run the handler
    // twice, which sets the same values again.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ui::guard([this] { ListBox1Click(); }); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ui::guard([this] { ListBox1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn2Click(); }); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn5Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        // The result is OK from the press on, whatever the handler does.
        ui::guard([this] { BitBtn3Click(); });
        accept();
    });
    connect(BitBtn4, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckAllButton, &QPushButton::clicked, this, [this] { ui::guard([this] { CheckAllClick(); }); });
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this] { ui::guard([this] { ComboBox1Change(); }); });
    // Leaving one of these six boxes enables Update, whether or not its text was changed.
    ui::onExit(Edit1, [this] { Edit1Exit(); });
    ui::onExit(ComboBox1, [this] { ComboBox1Exit(); });
    ui::onExit(FilenameEdit1, [this] { FilenameEdit1Exit(); });
    ui::onExit(FilenameEdit2, [this] { FilenameEdit2Exit(); });
    ui::onExit(ComboBox2, [this] { ComboBox2Exit(); });
    ui::onExit(Edit2, [this] { Edit2Exit(); });

    // Comes last because FormCreate uses the boxes made above.
    ui::guard([this] { FormCreate(); });
}

// Reads the project file into m_store. The list is not filled here but in FormShow, when the
// dialog appears.
void TPrjmanager::FormCreate()
{
    Edit3->clear();
    Edit1->clear();
    Edit2->clear();
    m_store.Load(m_path);
}

// Runs at each showing, so a dialog that is opened again gets a fresh list and starts at the first
// project.
void TPrjmanager::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    ui::guard([this] { FormShow(); });
}

void TPrjmanager::FormShow()
{
    // LastProject is the index of the last record, so a negative value means that there are none.
    // Open has nothing to open then, and the boxes are left as they are.
    if (m_store.LastProject < 0) {
        BitBtn3->setEnabled(false);
        return;
    }
    BitBtn3->setEnabled(true);
    BitBtn5->setEnabled(false);
    FillList();
    SelectEntry(0);
    ListBox1->setFocus();
    // Called by hand, since SelectEntry keeps the list from sending the signal that would do it.
    ListBox1Click();
}

// Gives -1 unless the current row is also selected. The two differ in Qt: Ctrl+click can deselect
// a row that stays current, and such a row must not be updated or deleted.
int TPrjmanager::SelectedIndex() const
{
    const int row = ListBox1->currentRow();
    if (row < 0 || !ListBox1->item(row) || !ListBox1->item(row)->isSelected())
        return -1;
    return row;
}

// Relies on At giving nullptr for the -1 that stands for no selection. The pointer leads into
// m_store, so do not keep it across a call that changes the store.
const TProject *TPrjmanager::CurrentProject() const
{
    return m_store.At(SelectedIndex());
}

// Moves the selection without loading the boxes; the caller decides on that. FormShow calls
// ListBox1Click next, while Update does not, as its boxes already hold what was stored.
void TPrjmanager::SelectEntry(int index)
{
    const QSignalBlocker blocker(ListBox1);
    ListBox1->setCurrentRow(index);
}

// Rebuilds the rows in the order of the records, which keeps row and index equal. Clearing drops
// the selection, so a caller that needs one must read the index before and select it again after.
// LastProject is included: with a value of 2, rows 0, 1 and 2 are made.
void TPrjmanager::FillList()
{
    const QSignalBlocker blocker(ListBox1);
    ListBox1->clear();
    for (int k = 0; k <= m_store.LastProject; ++k)
        ListBox1->addItem(m_store.Projects[size_t(k)].Name.Get());
}

void TPrjmanager::ListBox1Click()
{
    const TProject *project = CurrentProject();
    if (!project)
        return;
    // A local connection has no server, so the box is emptied and locked, whatever the record
    // holds. This is done here because the blocker below keeps ComboBox1Change from running.
    if (project->Protocol.Get() == QLatin1String("Local")) {
        Edit1->clear();
        Edit1->setEnabled(false);
    } else {
        Edit1->setText(project->Server.Get());
        Edit1->setEnabled(true);
    }
    Edit2->setText(project->UserName.Get());
    Edit3->setText(project->Name.Get());
    {
        // Showing a project is no change of the protocol by the user.
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->setEditText(project->Protocol.Get());
    }
    FilenameEdit1->SetText(project->SecurityDatabase.Get());
    FilenameEdit2->SetText(project->Database.Get());
    ComboBox2->setEditText(project->CharSet.Get());
}

bool TPrjmanager::Storable() const
{
    // The file stores single bytes in fields of fixed size: a character outside Latin-1 would come
    // back as "?", and a longer server, path or user name (a login may have 63 characters) would
    // come back cut and connect elsewhere. The project name and the character set are cut as
    // they always were: they name nothing that is connected to.
    struct Field
    {
        const char *label;
        QString text;
        int capacity; // 0: cut to the field
    };
    const Field fields[] = {
        {"Project name", Edit3->text(), 0},
        {"Server", Edit1->text(), decltype(TProject::Server)::Capacity},
        {"Protocol", ComboBox1->currentText(), decltype(TProject::Protocol)::Capacity},
        {"Path to the ISC4.GDB", FilenameEdit1->Text(), decltype(TProject::SecurityDatabase)::Capacity},
        {"Database", FilenameEdit2->Text(), decltype(TProject::Database)::Capacity},
        {"CharSet", ComboBox2->currentText(), 0},
        {"Username", Edit2->text(), decltype(TProject::UserName)::Capacity}};
    // Stops at the first box that does not fit, so one warning appears at a time.
    for (const Field &field : fields) {
        for (const QChar c : field.text) {
            // Code points up to 0xFF fit into one byte: "é" (0xE9) passes, "€" (0x20AC) is
            // refused.
            if (c.unicode() > 0xFF) {
                ui::warning(QStringLiteral("\"%1\" holds characters that the project file cannot store. "
                                           "Use Latin-1 characters only.")
                                .arg(QLatin1String(field.label)));
                return false;
            }
        }
        // Comes after the character check, when each character is known to take one byte, so
        // size() can be compared with the capacity in bytes. With a capacity of 0 the length is
        // not checked.
        if (field.capacity && field.text.size() > field.capacity) {
            ui::warning(QStringLiteral("\"%1\" has %2 characters; the project file holds at most %3 for it. "
                                       "Nothing was stored.")
                            .arg(QLatin1String(field.label))
                            .arg(field.text.size())
                            .arg(field.capacity));
            return false;
        }
    }
    return true;
}

// The server may be blank only with the protocol "Local": a blank server with "TCP/IP" fails. The
// database counts as missing while it still reads "*.gdb", the text the constructor puts there.
// One message serves for each case.
bool TPrjmanager::Valid() const
{
    const bool valid = !Edit3->text().trimmed().isEmpty()
                       && !(Edit1->text().trimmed().isEmpty() && ComboBox1->currentText() != QLatin1String("Local"))
                       && FilenameEdit2->FileName() != QLatin1String("*.gdb") && !Edit2->text().isEmpty();
    if (!valid)
        ui::warning(QStringLiteral("One or more parameters is empty"));
    return valid;
}

// Only fills the record passed in; the caller hands it to m_store. Run Valid and Storable first,
// since nothing is checked here.
void TPrjmanager::StoreFields(TProject &record) const
{
    record.Server.Set(Edit1->text());
    record.UserName.Set(Edit2->text());
    record.Name.Set(Edit3->text());
    record.Protocol.Set(ComboBox1->currentText());
    // Paths exactly as typed, by Save new and Update alike.
    record.SecurityDatabase.Set(FilenameEdit1->FileName());
    record.Database.Set(FilenameEdit2->FileName());
    record.CharSet.Set(ComboBox2->currentText());
}

void TPrjmanager::BitBtn1Click()
{
    // Valid runs first and a failure there skips Storable, so the user gets one warning, not two.
    if (!Valid() || !Storable())
        return;
    TProject record;
    // Sets each byte to zero, also those that Set may leave alone, so no leftover memory gets into
    // the store. This is allowed only while TProject stays trivially copyable: a QString member,
    // for example, would break it.
    std::memset(&record, 0, sizeof record);
    StoreFields(record);
    bool tookIn = false;
    try {
        tookIn = m_store.Append(record);
    } catch (...) {
        // The projects hold what the file holds: so does the list.
        FillList();
        throw;
    }
    if (tookIn) {
        // Another copy's projects came in first: the list is built anew, with nothing selected.
        FillList();
    } else {
        const QSignalBlocker blocker(ListBox1);
        // The new record is the last one, so adding a row at the end keeps rows and records
        // matched without losing the selection.
        ListBox1->addItem(Edit3->text());
    }
    ListBox1->setFocus();
    // The new entry is not selected. If another project is, its values return to the boxes; with
    // no selection the typed text stays.
    ListBox1Click();
    BitBtn3->setEnabled(true);
}

void TPrjmanager::BitBtn5Click()
{
    if (!Valid() || !Storable())
        return;
    // With nothing selected there is no record to write over, and the press has no effect.
    const int index = SelectedIndex();
    if (index < 0)
        return;
    // Stored over the record's old bytes, as the file keeps them.
    TProject record = m_store.Projects[size_t(index)];
    StoreFields(record);
    try {
        m_store.Replace(index, record);
    } catch (...) {
        // The list is built again from m_store before the exception goes on to the caller, so the
        // two agree even after a failure.
        FillList();
        throw;
    }
    BitBtn5->setEnabled(false);
    FillList();
    // FillList dropped the selection; without this the updated project would no longer be the
    // current one.
    SelectEntry(index);
    ListBox1->setFocus();
}

void TPrjmanager::BitBtn2Click()
{
    if (m_store.LastProject < 0) {
        BitBtn2->setEnabled(false);
        return;
    }
    // Must be read before the list is cleared below, as SelectedIndex takes it from the list.
    const int index = SelectedIndex();
    if (index < 0)
        return;
    {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->clear();
    }
    try {
        m_store.Remove(index);
    } catch (...) {
        FillList();
        throw;
    }
    // Rows behind the deleted one move up by one, in step with their records. No entry is selected
    // afterwards, so there is no current project until one is picked.
    FillList();
    ListBox1->setFocus();
    BitBtn2->setEnabled(true);
    if (m_store.LastProject < 0) {
        BitBtn2->setEnabled(false);
        BitBtn3->setEnabled(false);
    }
}

void TPrjmanager::BitBtn3Click()
{
    // Update disabled means that no box was left since the last showing or update, so there is
    // nothing to store before the dialog closes.
    if (!BitBtn5->isEnabled())
        return;
    // With an empty store there is no record to write over, so the boxes become a new project;
    // otherwise they go into the selected one.
    if (m_store.LastProject < 0)
        BitBtn1Click();
    else
        BitBtn5Click();
}

// This and the five handlers after it only mark that a box was visited. BitBtn5Click and FormShow
// take the mark away.
void TPrjmanager::Edit1Exit()
{
    BitBtn5->setEnabled(true);
}

void TPrjmanager::ComboBox1Exit()
{
    BitBtn5->setEnabled(true);
}

void TPrjmanager::FilenameEdit1Exit()
{
    BitBtn5->setEnabled(true);
}

void TPrjmanager::FilenameEdit2Exit()
{
    BitBtn5->setEnabled(true);
}

void TPrjmanager::ComboBox2Exit()
{
    BitBtn5->setEnabled(true);
}

void TPrjmanager::Edit2Exit()
{
    BitBtn5->setEnabled(true);
}

// Runs for each typed character too, and compares exactly: "Loca" enables the server box, "Local"
// disables it. The server's text is kept, so switching back and forth loses nothing.
void TPrjmanager::ComboBox1Change()
{
    Edit1->setEnabled(ComboBox1->currentText() != QLatin1String("Local"));
}

void TPrjmanager::CheckAllClick()
{
    if (m_store.LastProject < 0) {
        ui::warning(QStringLiteral("There are no projects to check."));
        return;
    }
    // The end of a range is exclusive, hence the + 1: with LastProject 2, records 0 to 2 are
    // copied. The array is a copy, separate from m_store.
    CheckAll->Show(TProjectArr(m_store.Projects.begin(), m_store.Projects.begin() + m_store.LastProject + 1));
}
