#pragma once

#include "db/dataset.h"

#include <QAbstractTableModel>
#include <QLabel>
#include <QTableView>

class QToolButton;

// The rows of a dataset's column for a view; follows the data source.
class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TDataSetModel(const QString &field, const QString &title, QObject *parent = nullptr);
    void SetDataSource(TDataSource *source);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    TFIBDataSet *DataSet() const { return m_link.DataSet(); }

signals:
    void currentRowChanged(int row);

private:
    void changed(int event);

    QString m_field;
    QString m_title;
    TDataLink m_link;
    int m_rows = 0;
};

// A read-only grid over one field of a data source, whole-row selection, with
// an indicator column that marks the current row.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    TDBGrid(const QString &field, const QString &title, QWidget *parent = nullptr);
    void SetDataSource(TDataSource *source);
    TDataSetModel *Model() const { return m_model; }

private:
    TDataSetModel *m_model;
};

// First, previous, next and last buttons over a data source.
class TDBNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget *parent = nullptr);
    void SetDataSource(TDataSource *source);
    void SetHints(const QStringList &hints);
    QToolButton *Button(int index) const { return m_buttons[index]; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateButtons();
    TFIBDataSet *dataSet() const;

    QToolButton *m_buttons[4];
    TDataLink m_link;
};

// The text of one field of the current row.
class TDBText : public QLabel
{
    Q_OBJECT
public:
    TDBText(const QString &field, QWidget *parent = nullptr);
    void SetDataSource(TDataSource *source);

private:
    void refresh();

    QString m_field;
    TDataLink m_link;
};
