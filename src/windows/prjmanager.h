#pragma once

#include "projects/stdtypes.h"
#include "ui/controls.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TCheckAllForm;
class TFilenameEdit;

// The project manager: create, change, delete and pick projects. The entry
// selected in its list is the current project, also while it is hidden.
class TPrjmanager : public TForm
{
    Q_OBJECT
public:
    // Loads the project file at path.
    explicit TPrjmanager(const QString &projectFilePath, QWidget *parent = nullptr);

    TProjectFile &Store() { return m_store; }
    // The current project: the record of the selected entry, or nullptr when none is selected.
    const TProject *CurrentProject() const;
    int SelectedIndex() const;

    // Controls, named as in the design.
    TBevel *Bevel1, *Bevel2, *Bevel3;
    TRxLabel *RxLabel1, *RxLabel2, *RxLabel3, *RxLabel4, *RxLabel5, *RxLabel6, *RxLabel7, *RxLabel8, *RxLabel9;
    QLineEdit *Edit1, *Edit2, *Edit3;
    QListWidget *ListBox1;
    QComboBox *ComboBox1, *ComboBox2;
    TFilenameEdit *FilenameEdit1, *FilenameEdit2;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4, *BitBtn5;
    // Beside the design's controls: the grants of many projects checked at once.
    QPushButton *CheckAllButton;
    TCheckAllForm *CheckAll;

    // Handlers.
    void FormCreate();
    void FormShow();
    void ListBox1Click();
    void BitBtn1Click();
    void BitBtn5Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Edit1Exit();
    void ComboBox1Exit();
    void FilenameEdit1Exit();
    void FilenameEdit2Exit();
    void ComboBox2Exit();
    void Edit2Exit();
    void ComboBox1Change();
    void CheckAllClick();

    static const QStringList CharSets;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool Valid() const;
    // Warns and gives false when a box holds a character outside Latin-1, or
    // more characters than its field of the project file holds: nothing is stored cut.
    bool Storable() const;
    void StoreFields(TProject &record) const;
    void SelectEntry(int index);
    void FillList();

    TProjectFile m_store;
    QString m_path;
};
