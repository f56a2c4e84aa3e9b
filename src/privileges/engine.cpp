/*
 * Connects a Tdm to the security database and the target, fills the caller's tree with what the
 * target holds, and works out which privilege boxes a grantee's tree node shows ticked and open to
 * ticking. connectAndLoad checks the names, lets go of the old connections and runs load, which
 * opens the databases, builds the user list and then adds the groups through the ConnectSink.
 * Later, display reads one grantee's rows on one node, held reduces them to letters, and
 * objectDisplay or columnDisplay turns the letters into boxes. Both paths share the Tdm's datasets
 * and FIBTransaction2, which each of them ends when its reading succeeds.
 */
#include "engine.h"

#include "catalog.h"
#include "connection.h"
#include "datam.h"

#include <QSet>

#include <functional>

namespace privileges {

// Protocol names are compared exactly, case included. With server "db1" and path "/data/shop.fdb",
// TCP/IP gives "db1:/data/shop.fdb" and Local gives the path alone.
std::optional<QString> serverPath(const QString &protocol, const QString &server, const QString &path)
{
    if (protocol == QLatin1String("TCP/IP"))
        return server + QLatin1Char(':') + path;
    // The escaped literals stand for two backslashes and one: \\db1\path.
    if (protocol == QLatin1String("NetBEUI"))
        return QStringLiteral("\\\\") + server + QLatin1Char('\\') + path;
    if (protocol == QLatin1String("IPX/SPX"))
        return server + QLatin1Char('@') + path;
    if (protocol == QLatin1String("Local"))
        return path;
    // nullopt keeps an unknown protocol apart from a Local path that is empty, which comes back as
    // an empty string.
    return std::nullopt;
}

QString connectionString(const QString &protocol, const QString &server, const QString &path)
{
    // Any other protocol: no connection string, so the connect fails on the
    // missing name instead of reaching the databases of an earlier project.
    return serverPath(protocol, server, path).value_or(QString());
}

// Returns an empty string where both strings fit. The length is that of the whole string, server
// and separators included, in QString characters; exactly MaxConnectionString still passes. Where
// both are too long, the security database is the one reported.
QString connectionStringTooLong(const ConnectInputs &inputs)
{
    const std::pair<const char *, QString> databases[] = {{"security database", inputs.securityDatabase},
                                                          {"target database", inputs.database}};
    for (const auto &[what, path] : databases)
        if (connectionString(inputs.protocol, inputs.server, path).size() > MaxConnectionString)
            return QStringLiteral("The connection string of the %1 is longer than %2 characters. "
                                  "Shorten its server name or path in the project.")
                .arg(QLatin1String(what))
                .arg(MaxConnectionString);
    return QString();
}

// Can be called in any state, also after a connect that stopped halfway. Transactions end before
// the databases they run on close. Being noexcept, it lets connectAndLoad call it while another
// exception is being handled.
void disconnect(Tdm &dm) noexcept
{
    // Each step forgets its handle before it reports, so a failure leaves nothing to end.
    auto quietly = [](const std::function<void()> &step) {
        // Each step has its own try, so a lost server that fails the first one does not keep the
        // others from running.
        try {
            step();
        } catch (const EDatabaseError &) {
        }
    };
    quietly([&] { dm.FIBTransaction1.SetActive(false); });
    quietly([&] { dm.FIBTransaction2.SetActive(false); });
    quietly([&] { dm.FIBDatabase1.Close(); });
    quietly([&] { dm.FIBDatabase2.Close(); });
    // Last, because FIBDatabase1 may be attached to the file in this folder, and destroying the
    // QTemporaryDir removes the folder.
    dm.securityCopy.reset();
}

namespace {

void openDatabase(TFIBDatabase &database, const QString &name, const ConnectInputs &inputs)
{
    // Both databases are opened with the same user and password, without a role, and with the
    // client's own connect timeout, as Login's default of 0 stays.
    open(database, Login{name, inputs.user, inputs.password, QString()});
}

// The picture of a kind of object.
int imageOfKind(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Procedure: return ProcedureImage;
    case ObjectKind::Exception: return ExceptionImage;
    case ObjectKind::Sequence: return SequenceImage;
    case ObjectKind::Function: return FunctionImage;
    case ObjectKind::Package: return PackageImage;
    // Relations land here, and so does a kind that has no picture of its own.
    default: return TableImage;
    }
}

// Adds a group and each object of the list under it, a table or view with its
// columns, counting in the progress text. A group of one kind gives its
// objects its kind and image; without (System objects) each row's object
// type gives them.
void addGroup(Tdm &dm, TFIBDataSet &objects, const QString &group, std::optional<ObjectKind> groupKind, int image,
              const QString &progress, ConnectSink &sink, const QSet<QString> &leaveOut = {})
{
    // -1 puts the group at the top of the tree. The node needs some kind, so a mixed group is
    // given Relation; the objects under it still get their own.
    const int groupNode = sink.AddNode(-1, group, GroupImage, groupKind.value_or(ObjectKind::Relation));
    objects.Open();
    const int nameField = objects.FieldIndex(QStringLiteral("rdb$relation_name"));
    const int typeField = objects.FieldIndex(QStringLiteral("rdb$object_type"));
    int counter = 0;
    while (!objects.Eof()) {
        const QString name = objects.Fields(nameField).AsUnpadded();
        // An object left out is neither shown nor counted. The step to the next row has to come
        // before continue, or the loop would stay on this row.
        if (leaveOut.contains(name)) {
            objects.Next();
            continue;
        }
        ++counter;
        const ObjectKind kind = groupKind ? *groupKind : vocabulary::kindOf(objects.Fields(typeField).AsInteger());
        const int picture = groupKind ? image : imageOfKind(kind);
        const int node = sink.AddNode(groupNode, name, picture, kind);
        // Views count as relations too, as do the relations among the system objects. The one
        // fields dataset serves them all, so it is closed again before the next object sets its
        // parameter.
        if (kind == ObjectKind::Relation) {
            dm.fields.ParamByName(QStringLiteral("name")).SetAsString(name);
            dm.fields.Open();
            const int column = dm.fields.FieldIndex(QStringLiteral("rdb$field_name"));
            for (; !dm.fields.Eof(); dm.fields.Next())
                sink.AddNode(node, dm.fields.Fields(column).AsUnpadded(), ColumnImage, kind);
            dm.fields.Close();
        }
        objects.Next();
        // The third table shown, for example, reads "Retrieving system information: Tables (3)".
        sink.SetProgress(progress + QStringLiteral(" (") + QString::number(counter) + QLatin1Char(')'));
        sink.RepaintProgressText();
    }
    objects.Close();
}

// Does not clean up after itself: where a step throws, the databases opened so far stay open until
// connectAndLoad disconnects them.
void load(Tdm &dm, const ConnectInputs &inputs, ConnectSink &sink)
{
    QString security = connectionString(inputs.protocol, inputs.server, inputs.securityDatabase);
    // Kept before security may be changed to the path of the copy, so that the Tdm still knows the
    // database by the project's name.
    dm.securityDatabase = security;
    if (inputs.protocol == QLatin1String("Local") && !security.isEmpty()) {
        // The folder belongs to the Tdm and not to this function, as the copy has to last as long
        // as FIBDatabase1 is attached to it.
        dm.securityCopy = std::make_unique<QTemporaryDir>();
        security = readingCopy(security, *dm.securityCopy);
    }
    openDatabase(dm.FIBDatabase1, security, inputs);
    sink.SetProgress(QStringLiteral("Connecting: Database"));
    sink.RepaintProgressWindow();
    openDatabase(dm.FIBDatabase2, connectionString(inputs.protocol, inputs.server, inputs.database), inputs);

    // The target's roles join the user list, after the users and PUBLIC.
    dm.FIBTransaction2.SetActive(true);
    // Roles and holders come from the target but go into the user list, so the target must be open
    // before OpenUsernames runs.
    QStringList roles;
    dm.roles.Open();
    for (; !dm.roles.Eof(); dm.roles.Next())
        roles << dm.roles.FieldByName(QStringLiteral("rdb$role_name")).AsUnpadded();
    dm.roles.Close();
    // Whoever else holds privileges: deleted users, procedures, triggers, views, ...
    std::vector<Tdm::ListedGrantee> holders;
    dm.grantees.Open();
    for (; !dm.grantees.Eof(); dm.grantees.Next()) {
        // Read by position: the grantees statement has to give the name first and the object type
        // second.
        const vocabulary::Kind kind = vocabulary::kindOf(dm.grantees.Fields(1).AsInteger());
        const QString name = dm.grantees.Fields(0).AsUnpadded();
        // OpenUsernames adds PUBLIC itself; passed on from here it would be listed twice.
        if (vocabulary::isPublic(kind, name))
            continue;
        // Each holder of kind User gets this label, real server users included; OpenUsernames then
        // keeps just those the server does not list.
        holders.push_back(
            {name, kind,
             kind == vocabulary::Kind::User ? QStringLiteral("Not a server user") : vocabulary::granteeKindName(kind)});
    }
    dm.grantees.Close();
    dm.FIBTransaction1.SetActive(true);
    dm.OpenUsernames(roles, holders);

    dm.FIBTransaction2.SetActive(true);
    sink.SetProgress(QStringLiteral("Retrieving system information: Tables"));
    // The tree is cleared after both databases are open and the user list is read, so a connect
    // that fails earlier does not reach it.
    sink.ClearTree();
    const QString retrieving = QStringLiteral("Retrieving system information: ");
    // The engine's own tables go to System objects, at the end.
    QSet<QString> systemTables;
    // Read before the Tables group, which needs the set to leave these names out.
    dm.systemtables.Open();
    for (; !dm.systemtables.Eof(); dm.systemtables.Next())
        systemTables.insert(dm.systemtables.FieldByName(QStringLiteral("rdb$relation_name")).AsUnpadded());
    dm.systemtables.Close();
    addGroup(dm, dm.tables, QStringLiteral("Tables"), ObjectKind::Relation, TableImage,
             retrieving + QStringLiteral("Tables"), sink, systemTables);
    addGroup(dm, dm.sprocs, QStringLiteral("Stored procedures"), ObjectKind::Procedure, ProcedureImage,
             retrieving + QStringLiteral("Procedures"), sink);
    addGroup(dm, dm.views, QStringLiteral("Views"), ObjectKind::Relation, ViewImage,
             retrieving + QStringLiteral("Views"), sink);
    // The other objects that carry privileges on current servers.
    addGroup(dm, dm.functions, QStringLiteral("Functions"), ObjectKind::Function, FunctionImage,
             retrieving + QStringLiteral("Functions"), sink);
    addGroup(dm, dm.packages, QStringLiteral("Packages"), ObjectKind::Package, PackageImage,
             retrieving + QStringLiteral("Packages"), sink);
    addGroup(dm, dm.sequences, QStringLiteral("Sequences"), ObjectKind::Sequence, SequenceImage,
             retrieving + QStringLiteral("Sequences"), sink);
    addGroup(dm, dm.exceptions, QStringLiteral("Exceptions"), ObjectKind::Exception, ExceptionImage,
             retrieving + QStringLiteral("Exceptions"), sink);
    // Without a group kind each row's object type decides kind and picture, so the 0 given as
    // image is not used.
    addGroup(dm, dm.systemobjects, QStringLiteral("System objects"), std::nullopt, 0,
             retrieving + QStringLiteral("System objects"), sink);
    dm.FIBTransaction2.SetActive(false);
}

} // namespace

void connectAndLoad(Tdm &dm, const ConnectInputs &inputs, ConnectSink &sink)
{
    // Checked before disconnect, so a string that is too long leaves the present connections as
    // they are.
    const QString tooLong = connectionStringTooLong(inputs);
    if (!tooLong.isEmpty())
        throw EDatabaseError(tooLong);
    // The old connections go, also when their server is gone.
    disconnect(dm);
    try {
        load(dm, inputs, sink);
    } catch (...) {
        // Closes what load had opened, then passes the same exception on to the caller.
        disconnect(dm);
        throw;
    }
}

QString letterOf(Box box)
{
    // Indexed by Box, so the order has to follow that enum. All has no letter, as no single
    // privilege stands for it.
    static const char *letters[BoxCount] = {"S", "I", "U", "D", "R", "X", "", "G"};
    return QString::fromLatin1(letters[box]);
}

vocabulary::Kind objectTypeOf(ObjectKind kind, const QString &letter)
{
    // For tables, views and procedures the letter decides and not the kind given: Execute gives
    // Procedure even for a Relation, and Select gives Relation even for a Procedure. Other kinds
    // stay as they are.
    if (kind == ObjectKind::Relation || kind == ObjectKind::Procedure)
        return letter == QChar(vocabulary::Letter::Execute) ? ObjectKind::Procedure : ObjectKind::Relation;
    return kind;
}

namespace {

void tick(std::array<bool, BoxCount> &boxes, const QString &letter)
{
    // Sets boxes and never clears one, so a letter met twice does no harm and an unknown one
    // changes nothing. All is passed over because its empty letter would match an empty privilege.
    for (int box = 0; box < BoxCount; ++box)
        if (box != All && letter == letterOf(Box(box)))
            boxes[size_t(box)] = true;
}

bool allFive(const Display &display)
{
    return display.checked[Select] && display.checked[Insert] && display.checked[Update] && display.checked[Delete]
           && display.checked[References];
}

// The rows of a privilege read, as letters, and the letters held with grant
// option. A kind of its own (a function, a sequence, ...) takes only rows of
// its object type, as a table may carry the name of a sequence.
struct Held
{
    QStringList letters;
    QStringList grantable;
};

// Reads from the current row to the end; the caller opens the dataset before and ends the reading
// after. The same letter may come more than once, for instance from two grantors.
Held held(TFIBDataSet &dataSet, std::optional<ObjectKind> objectType = std::nullopt)
{
    Held rows;
    const int letter = dataSet.FieldIndex(QStringLiteral("rdb$privilege"));
    const int type = dataSet.FieldIndex(QStringLiteral("rdb$object_type"));
    const int option = dataSet.FieldIndex(QStringLiteral("rdb$grant_option"));
    for (; !dataSet.Eof(); dataSet.Next()) {
        if (objectType && vocabulary::kindOf(dataSet.Fields(type).AsInteger()) != *objectType)
            continue;
        // The privilege is a CHAR column padded with blanks; untrimmed, "S" with its padding would
        // match no box.
        rows.letters << trimmed(dataSet.Fields(letter).AsString());
        // A dataset without the grant option column gives a negative index, and then no letter
        // counts as grantable.
        if (option >= 0 && dataSet.Fields(option).AsInteger() == vocabulary::GrantOption)
            rows.grantable << rows.letters.back();
    }
    return rows;
}

} // namespace

Display noDisplay()
{
    // A group, or no node: nothing ticked, nothing to tick. The boxes never
    // keep another display's ticks under a new grantee's name.
    return Display();
}

Display objectDisplay(bool procedure, const QStringList &letters)
{
    return objectDisplay(procedure ? ObjectKind::Procedure : ObjectKind::Relation, letters);
}

Display objectDisplay(ObjectKind kind, const QStringList &letters, const QStringList &grantable)
{
    Display display;
    for (const QString &letter : letters) {
        tick(display.checked, letter);
        display.checked[All] = allFive(display);
    }
    for (const QString &letter : grantable)
        tick(display.grantable, letter);
    // The boxes of what the kind may be granted; a routine's or a sequence's box alone, or else a relation's five and All.
    QString boxes = vocabulary::grantableLetters(kind);
    // A kind for which the vocabulary has no grantable letters is shown with a relation's boxes.
    if (boxes.isEmpty())
        boxes = vocabulary::grantableLetters(ObjectKind::Relation);
    for (const QChar letter : boxes)
        tick(display.enabled, QString(letter));
    // Select among the letters marks a relation's set of boxes, the one that has All.
    if (boxes.contains(QChar(vocabulary::Letter::Select))) {
        display.enabled[All] = true;
        // Ticking All greys the five it stands for.
        if (display.checked[All])
            for (Box box : {Select, Insert, Update, Delete, References})
                display.enabled[box] = false;
    }
    return display;
}

Display columnDisplay(const QStringList &letters, const QStringList &grantable)
{
    Display display;
    for (const QString &letter : letters)
        tick(display.checked, letter);
    for (const QString &letter : grantable)
        tick(display.grantable, letter);
    // Update and References are the boxes that can be changed on a column. Other letters in the
    // rows are still shown ticked, but stay disabled.
    display.enabled[Update] = true;
    display.enabled[References] = true;
    return display;
}

Display display(Tdm &dm, const QString &user, const Node &node)
{
    return display(dm, Grantee{user, UserGrantee}, node);
}

Display display(Tdm &dm, const Grantee &grantee, const Node &node)
{
    // Level 1 is an object and level 2 a column of the object named in objectText; any other level
    // shows nothing.
    if (node.level == 1) {
        if (!dm.FIBTransaction2.Active())
            dm.FIBTransaction2.StartTransaction();
        // The node's text is the object's name exactly as stored.
        const QString &name = node.text;
        // The read below does not close grants itself, so an earlier result is closed here before
        // the new parameters are set.
        dm.grants.Close();
        dm.grants.ParamByName(QStringLiteral("user")).SetAsString(grantee.name);
        dm.grants.ParamByName(QStringLiteral("user_type")).SetAsInteger(vocabulary::code(grantee.type));
        dm.grants.ParamByName(QStringLiteral("rel")).SetAsString(name);
        dm.grants.Open();
        ObjectKind kind = node.kind;
        std::optional<ObjectKind> ownType;
        if (kind == ObjectKind::Relation || kind == ObjectKind::Procedure) {
            // Tables, views and procedures: the database says which.
            dm.objects.Close();
            dm.objects.ParamByName(QStringLiteral("name")).SetAsString(name);
            dm.objects.Open();
            const ObjectKind type =
                vocabulary::kindOf(dm.objects.FieldByName(QStringLiteral("rdb$object_type")).AsInteger());
            dm.objects.Close();
            kind = type == ObjectKind::Procedure ? ObjectKind::Procedure : ObjectKind::Relation;
        } else {
            // Makes held drop rows of another object type under the same name. For relations and
            // procedures ownType stays empty and the rows on that name all count.
            ownType = kind;
        }
        const Held rows = held(dm.grants, ownType);
        // The rows are plain strings by now, so the transaction can end. It ends even where it was
        // already active on entry, so a caller must not count on it afterwards.
        dm.FIBTransaction2.SetActive(false);
        return objectDisplay(kind, rows.letters, rows.grantable);
    }
    if (node.level == 2) {
        if (!dm.FIBTransaction2.Active())
            dm.FIBTransaction2.StartTransaction();
        dm.grantfield.ParamByName(QStringLiteral("field")).SetAsString(node.text);
        dm.grantfield.ParamByName(QStringLiteral("name")).SetAsString(node.objectText);
        dm.grantfield.ParamByName(QStringLiteral("user")).SetAsString(grantee.name);
        dm.grantfield.ParamByName(QStringLiteral("user_type")).SetAsInteger(vocabulary::code(grantee.type));
        dm.grantfield.Open();
        const Held rows = held(dm.grantfield);
        dm.grantfield.Close();
        dm.FIBTransaction2.SetActive(false);
        return columnDisplay(rows.letters, rows.grantable);
    }
    return noDisplay();
}

} // namespace privileges
