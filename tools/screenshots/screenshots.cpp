// Drives the real windows through a session on the demo project and saves a
// picture of each: run under xvfb-run to look at them.
//   permora_screenshots OUTPUT_FOLDER PROJECT_FILE PASSWORD
#include "app/forms.h"
#include "app/mainform.h"
#include "privileges/datam.h"
#include "preview/qrepgrants.h"
#include "windows/prjmanager.h"
#include "ui/dbcontrols.h"
#include "ui/findbox.h"
#include "ui/messages.h"
#include "windows/aboutunit.h"
#include "windows/checkallform.h"
#include "windows/checkform.h"
#include "windows/compareform.h"
#include "windows/journalform.h"
#include "windows/sysinfounit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>

namespace {

QString folder;

void save(QWidget *window, const QString &name)
{
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    window->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Runs action once the next modal window is up, then lets it close.
void whenModal(std::function<void(QWidget *)> action)
{
    // The window may take a while to come (its work runs first): wait for it.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(50, [action] { action(QApplication::activeModalWidget()); });
    });
    poll->start(10);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: permora_screenshots OUTPUT_FOLDER PROJECT_FILE PASSWORD\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    QStringList boxes;
    ui::setAnswerer([&](const ui::Box &box) {
        boxes << box.caption + QStringLiteral(": ") + box.text;
        return true;
    });
    // This run's writes are journaled in a folder of its own, not the user's.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    ui::setPasswordAnswerer([password](const ui::Box &) { return std::optional<QString>(password); });
    auto forms = createForms(QString::fromLocal8Bit(argv[2]));
    Tmainformf &main = *forms->mainformf;

    whenModal([](QWidget *about) {
        save(about, QStringLiteral("about"));
        static_cast<QDialog *>(about)->accept();
    });
    main.show();
    save(&main, QStringLiteral("main-start"));

    whenModal([](QWidget *manager) {
        auto *dialog = static_cast<TPrjmanager *>(manager);
        for (int k = 0; k < dialog->ListBox1->count(); ++k)
            if (dialog->ListBox1->item(k)->text() == QLatin1String("Demo"))
                dialog->ListBox1->setCurrentRow(k);
        save(dialog, QStringLiteral("prjmanager"));
        // Every project's grants checked at once, the grid once all have ended.
        whenModal([](QWidget *window) {
            auto *form = qobject_cast<TCheckAllForm *>(window);
            if (!form) {
                std::fprintf(stderr, "no check-all window\n");
                return;
            }
            form->CheckButton->click();
            while (form->Running() > 0) {
                QApplication::processEvents();
                QThread::msleep(10);
            }
            save(form, QStringLiteral("check-all"));
            form->accept();
        });
        dialog->CheckAllButton->click();
        dialog->BitBtn3->click();
    });
    main.BitBtn4->click();

    forms->SystemInformation->SetMessage(QStringLiteral("Retrieving system information: Tables (12)"));
    forms->SystemInformation->ShowWindow();
    save(forms->SystemInformation, QStringLiteral("progress"));
    forms->SystemInformation->CloseWindow();

    main.Edit2->setText(password);
    main.BitBtn1->click();
    forms->dm->usernames.SetRecNo(1);
    QTreeView &tree = *main.TreeView1;
    const QAbstractItemModel &objects = *tree.model();
    // The group of that name, and the object of that name in it (the first one without a name).
    auto find = [&](const QString &group, const QString &object) {
        for (int g = 0; g < objects.rowCount(); ++g) {
            const QModelIndex each = objects.index(g, 0);
            if (each.data().toString() != group)
                continue;
            for (int k = 0; k < objects.rowCount(each); ++k)
                if (object.isEmpty() || objects.index(k, 0, each).data().toString() == object)
                    return objects.index(k, 0, each);
        }
        return QModelIndex();
    };
    if (const QModelIndex table = find(QStringLiteral("Tables"), QStringLiteral("CUSTOMERS")); table.isValid()) {
        tree.expand(table.parent());
        tree.expand(table);
        tree.setCurrentIndex(table);
    }
    save(&main, QStringLiteral("main-connected"));
    // A tick not yet Set, marked; then the find box over the tree, filtering it.
    for (QCheckBox *box : {main.CheckBox1, main.CheckBox5, main.CheckBox6, main.CheckBox8})
        if (box->isEnabled()) {
            box->click();
            save(&main, QStringLiteral("main-marked"));
            box->click();
            break;
        }
    main.TreeView1->setFocus();
    main.TreeFind->open();
    main.TreeFind->Text->setText(QStringLiteral("ord"));
    save(&main, QStringLiteral("main-find"));
    main.TreeFind->close();

    // A Set of the window in the journal, and undone from there: the demo is left as it was.
    {
        // The first user with a right not yet held on the table: Set grants it.
        QCheckBox *toTick = nullptr;
        for (int row = 1; row < main.DBGrid1->model()->rowCount() && !toTick; ++row) {
            main.DBGrid1->selectRow(row);
            for (QCheckBox *box : {main.CheckBox1, main.CheckBox2, main.CheckBox3, main.CheckBox4})
                if (box->isEnabled() && !box->isChecked() && !toTick)
                    toTick = box;
        }
        if (toTick) {
            toTick->click();
            main.BitBtn3Click();
        }
        whenModal([](QWidget *dialog) {
            auto *form = qobject_cast<TJournalForm *>(dialog);
            if (!form) {
                std::fprintf(stderr, "no journal window\n");
                return;
            }
            save(form, QStringLiteral("journal"));
            form->UndoButton->click();
            form->accept();
        });
        main.JournalAction->trigger();
    }

    // A sequence, whose Usage is a box of its own, and the roles of the selected user.
    if (const QModelIndex sequence = find(QStringLiteral("Sequences"), QString()); sequence.isValid()) {
        tree.collapseAll();
        tree.expand(sequence.parent());
        tree.setCurrentIndex(sequence);
    }
    save(&main, QStringLiteral("main-sequence"));
    whenModal([](QWidget *dialog) {
        save(dialog, QStringLiteral("roles"));
        static_cast<QDialog *>(dialog)->reject();
    });
    main.RoleMembershipClick();
    // A role's own dialog: on Firebird 4 and later its roles and system privileges.
    for (int row = 0; row < main.DBGrid1->model()->rowCount(); ++row)
        if (forms->dm->GranteeTypeAt(row) == privileges::RoleGrantee) {
            main.DBGrid1->selectRow(row);
            break;
        }
    whenModal([](QWidget *dialog) {
        save(dialog, QStringLiteral("roles-of-a-role"));
        static_cast<QDialog *>(dialog)->reject();
    });
    main.RoleMembershipClick();

    // Who has access to a table, and why the first user may or may not use it.
    const QModelIndex before = tree.currentIndex();
    const int userBefore = main.DBGrid1->currentIndex().row();
    if (const QModelIndex table = find(QStringLiteral("Tables"), QStringLiteral("CUSTOMERS")); table.isValid())
        tree.setCurrentIndex(table);
    main.DBGrid1->selectRow(0);
    whenModal([](QWidget *dialog) {
        save(dialog, QStringLiteral("who"));
        static_cast<QDialog *>(dialog)->accept();
    });
    main.WhoHasAccessClick();
    whenModal([](QWidget *dialog) {
        save(dialog, QStringLiteral("why"));
        static_cast<QDialog *>(dialog)->accept();
    });
    main.WhyClick();
    whenModal([](QWidget *dialog) {
        auto *form = qobject_cast<TCheckForm *>(dialog);
        if (!form) {
            std::fprintf(stderr, "no check window\n");
            return;
        }
        if (QTreeWidgetItem *group = form->Findings->topLevelItem(0); group && group->childCount())
            group->child(0)->setSelected(true);
        save(dialog, QStringLiteral("check"));
        form->accept();
    });
    main.CheckGrantsClick();
    main.DBGrid1->selectRow(userBefore);
    tree.setCurrentIndex(before);

    // The demo's grants file, edited (SALES on every table, REPORTS without EXECUTE), planned against the
    // database shown.
    QFile example(QStringLiteral(PERMORA_EXAMPLE_GRANTS));
    example.open(QIODevice::ReadOnly);
    QTemporaryDir scratch;
    const QString edited = scratch.filePath(QStringLiteral("edited.grants.yaml"));
    QFile write(edited);
    write.open(QIODevice::WriteOnly);
    write.write(QString::fromUtf8(example.readAll())
                    .replace(QStringLiteral("privileges: [SELECT, INSERT]\n    on: {table: ORDERS}"),
                             QStringLiteral("privileges: [SELECT, INSERT]\n    on: {tables: \"*\"}"))
                    .replace(QStringLiteral(
                                 "  - to: user REPORTS\n    privileges: [EXECUTE]\n    on: {procedure: STOCK_VALUE}\n"),
                             QString())
                    .toUtf8());
    write.close();
    ui::setFileAnswerer([edited](const QString &, const QString &) { return edited; });
    whenModal([](QWidget *dialog) {
        save(dialog, QStringLiteral("plan"));
        static_cast<QDialog *>(dialog)->reject();
    });
    main.PlanAction->trigger();
    ui::setFileAnswerer({});

    // The grants compared with the staging copy.
    whenModal([](QWidget *dialog) {
        auto *form = static_cast<TCompareForm *>(dialog);
        form->CompareButton->click();
        save(form, QStringLiteral("compare"));
        form->reject();
    });
    main.CompareAction->trigger();

    // The preview shows once the report is read; look until it is there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (report::PreviewWindow *preview = forms->qRepGrants->OpenPreview(); preview && preview->isVisible()) {
            poll.stop();
            save(preview, QStringLiteral("preview"));
            preview->ZoomInAction->trigger();
            preview->NextPageAction->trigger();
            save(preview, QStringLiteral("preview-zoomed"));
            preview->close();
        }
    });
    poll.start(100);
    main.BitBtn5->click();

    // The report's progress window, as a long report shows it.
    forms->SystemInformation->BeginWork(0);
    forms->SystemInformation->Step(QStringLiteral("Reading grants: 12,288 rows"));
    save(forms->SystemInformation, QStringLiteral("progress-report"));
    forms->SystemInformation->EndWork();
    for (const QString &box : boxes)
        std::printf("box: %s\n", qPrintable(box));
    return 0;
}
