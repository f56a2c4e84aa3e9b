#include "engine.h"

#include "datam.h"

#include <functional>

namespace privileges {

std::optional<QString> serverPath(const QString &protocol, const QString &server, const QString &path)
{
    if (protocol == QLatin1String("TCP/IP"))
        return server + QLatin1Char(':') + path;
    if (protocol == QLatin1String("NetBEUI"))
        return QStringLiteral("\\\\") + server + QLatin1Char('\\') + path;
    if (protocol == QLatin1String("IPX/SPX"))
        return server + QLatin1Char('@') + path;
    if (protocol == QLatin1String("Local"))
        return path;
    return std::nullopt;
}

QString connectionString(const QString &protocol, const QString &server, const QString &path)
{
    // Any other protocol: no connection string, so the connect fails on the
    // missing name instead of reaching the databases of an earlier project.
    return serverPath(protocol, server, path).value_or(QString());
}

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

void disconnect(Tdm &dm) noexcept
{
    // Each step forgets its handle before it reports, so a failure leaves nothing to end.
    auto quietly = [](const std::function<void()> &step) {
        try {
            step();
        } catch (const EDatabaseError &) {
        }
    };
    quietly([&] { dm.FIBTransaction1.SetActive(false); });
    quietly([&] { dm.FIBTransaction2.SetActive(false); });
    quietly([&] { dm.FIBDatabase1.Close(); });
    quietly([&] { dm.FIBDatabase2.Close(); });
}

namespace {

void openDatabase(TFIBDatabase &database, const QString &name, const ConnectInputs &inputs)
{
    database.DBName = name;
    database.DBParams.clear();
    database.DBParams << QStringLiteral("user_name=") + inputs.user << QStringLiteral("password=") + inputs.password;
    database.Open();
}

// Adds each relation of an open dataset with its columns, counting in the progress text.
void addRelations(Tdm &dm, TFIBDataSet &relations, int group, int image, const QString &progress,
                  ConnectSink &sink)
{
    int counter = 0;
    while (!relations.Eof()) {
        ++counter;
        const QString name = unpadded(relations.FieldByName(QStringLiteral("rdb$relation_name")).AsString());
        const int node = sink.AddNode(group, name, image);
        dm.fields.ParamByName(QStringLiteral("name")).SetAsString(name);
        dm.fields.Open();
        const int column = dm.fields.FieldIndex(QStringLiteral("rdb$field_name"));
        for (; !dm.fields.Eof(); dm.fields.Next())
            sink.AddNode(node, unpadded(dm.fields.Fields(column).AsString()), ColumnImage);
        dm.fields.Close();
        relations.Next();
        sink.SetProgress(progress + QLatin1Char('(') + QString::number(counter) + QLatin1Char(')'));
        sink.RepaintProgressText();
    }
}

} // namespace

namespace {

void load(Tdm &dm, const ConnectInputs &inputs, ConnectSink &sink)
{
    openDatabase(dm.FIBDatabase1,
                 connectionString(inputs.protocol, inputs.server, inputs.securityDatabase), inputs);
    sink.SetProgress(QStringLiteral("Connecting: Database"));
    sink.RepaintProgressWindow();
    openDatabase(dm.FIBDatabase2, connectionString(inputs.protocol, inputs.server, inputs.database), inputs);

    dm.FIBTransaction1.SetActive(true);
    dm.OpenUsernames();

    dm.FIBTransaction2.SetActive(true);
    dm.tables.Open();
    sink.SetProgress(QStringLiteral("Retrieving system information: Tables"));
    sink.ClearTree();
    const int tables = sink.AddNode(-1, QStringLiteral("Tables"), GroupImage);
    addRelations(dm, dm.tables, tables, TableImage, QStringLiteral("Retrieving system information: Tables "), sink);
    dm.tables.Close();

    dm.sprocs.Open();
    const int procedures = sink.AddNode(-1, QStringLiteral("Stored procedures"), GroupImage);
    int counter = 0;
    const int name = dm.sprocs.FieldIndex(QStringLiteral("rdb$relation_name"));
    while (!dm.sprocs.Eof()) {
        sink.AddNode(procedures, unpadded(dm.sprocs.Fields(name).AsString()), ProcedureImage);
        dm.sprocs.Next();
        ++counter;
        sink.SetProgress(QStringLiteral("Retrieving system information: Procedures (") + QString::number(counter)
                         + QLatin1Char(')'));
        sink.RepaintProgressText();
    }
    dm.sprocs.Close();

    const int views = sink.AddNode(-1, QStringLiteral("Views"), GroupImage);
    dm.views.Open();
    addRelations(dm, dm.views, views, ViewImage, QStringLiteral("Retrieving system information: Views "), sink);
    dm.views.Close();
    dm.FIBTransaction2.SetActive(false);
}

} // namespace

void connectAndLoad(Tdm &dm, const ConnectInputs &inputs, ConnectSink &sink)
{
    const QString tooLong = connectionStringTooLong(inputs);
    if (!tooLong.isEmpty())
        throw EDatabaseError(tooLong);
    // The old connections go, also when their server is gone.
    disconnect(dm);
    try {
        load(dm, inputs, sink);
    } catch (...) {
        disconnect(dm);
        throw;
    }
}

QString letterOf(Box box)
{
    static const char *letters[BoxCount] = {"S", "I", "U", "D", "R", "X", ""};
    return QString::fromLatin1(letters[box]);
}

namespace {

void tick(Display &display, const QString &letter)
{
    for (int box = Select; box <= Execute; ++box)
        if (letter == letterOf(Box(box)))
            display.checked[size_t(box)] = true;
}

bool allFive(const Display &display)
{
    return display.checked[Select] && display.checked[Insert] && display.checked[Update] && display.checked[Delete]
           && display.checked[References];
}

QStringList letters(TFIBDataSet &dataSet)
{
    QStringList list;
    const int field = dataSet.FieldIndex(QStringLiteral("rdb$privilege"));
    for (; !dataSet.Eof(); dataSet.Next())
        list << trimmed(dataSet.Fields(field).AsString());
    return list;
}

} // namespace

Display noDisplay()
{
    Display display;
    display.keepTicks = true;
    return display;
}

Display objectDisplay(bool procedure, const QStringList &letters)
{
    Display display;
    for (const QString &letter : letters) {
        tick(display, letter);
        display.checked[All] = allFive(display);
    }
    if (procedure) {
        display.enabled[Execute] = true;
    } else {
        for (Box box : {Select, Insert, Update, Delete, References, All})
            display.enabled[box] = true;
        // Ticking All greys the five it stands for.
        if (display.checked[All])
            for (Box box : {Select, Insert, Update, Delete, References})
                display.enabled[box] = false;
    }
    return display;
}

Display columnDisplay(const QStringList &letters)
{
    Display display;
    for (const QString &letter : letters)
        tick(display, letter);
    display.enabled[Update] = true;
    display.enabled[References] = true;
    return display;
}

Display display(Tdm &dm, const QString &user, const Node &node)
{
    if (node.level == 1) {
        if (!dm.FIBTransaction2.Active())
            dm.FIBTransaction2.StartTransaction();
        // The node's text is the object's name exactly as stored.
        const QString &name = node.text;
        dm.grants.Close();
        dm.grants.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.grants.ParamByName(QStringLiteral("user_type")).SetAsInteger(UserGrantee);
        dm.grants.ParamByName(QStringLiteral("rel")).SetAsString(name);
        dm.grants.Open();
        dm.objects.Close();
        dm.objects.ParamByName(QStringLiteral("name")).SetAsString(name);
        dm.objects.Open();
        const int type = dm.objects.FieldByName(QStringLiteral("rdb$object_type")).AsInteger();
        dm.objects.Close();
        const QStringList held = letters(dm.grants);
        dm.FIBTransaction2.SetActive(false);
        return objectDisplay(type == 5, held);
    }
    if (node.level == 2) {
        if (!dm.FIBTransaction2.Active())
            dm.FIBTransaction2.StartTransaction();
        dm.grantfield.ParamByName(QStringLiteral("field")).SetAsString(node.text);
        dm.grantfield.ParamByName(QStringLiteral("name")).SetAsString(node.objectText);
        dm.grantfield.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.grantfield.Open();
        const QStringList held = letters(dm.grantfield);
        dm.grantfield.Close();
        dm.FIBTransaction2.SetActive(false);
        return columnDisplay(held);
    }
    return noDisplay();
}

} // namespace privileges
