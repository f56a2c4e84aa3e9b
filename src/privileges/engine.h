#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class Tdm;

// What the windows ask of the database, with plain inputs and plain results.
namespace privileges {

// ---- Connecting ---------------------------------------------------------------

// A path on a server as the protocol ("TCP/IP", "NetBEUI", "IPX/SPX",
// "Local") writes it; nothing for any other protocol.
std::optional<QString> serverPath(const QString &protocol, const QString &server, const QString &path);
// The connection string: the server path cut at 255 characters. Any other
// protocol gives no string.
QString connectionString(const QString &protocol, const QString &server, const QString &path);

struct ConnectInputs
{
    QString user;     // the User box's text, as it stands
    QString password; // the Password box's text, as it stands
    QString protocol;
    QString server;
    QString securityDatabase;
    QString database;
};

// Where connecting reports: the progress window's text and the object tree.
class ConnectSink
{
public:
    virtual ~ConnectSink() = default;
    virtual void SetProgress(const QString &text) = 0;
    virtual void RepaintProgressText() = 0;
    virtual void RepaintProgressWindow() = 0;
    virtual void ClearTree() = 0;
    // Adds a node under parent (-1: at the top); returns its handle.
    virtual int AddNode(int parent, const QString &text, int imageIndex) = 0;
};

// Image indexes of the tree's nodes.
enum TreeImage { GroupImage = 0, TableImage = 2, ProcedureImage = 3, ViewImage = 4, ColumnImage = 5 };

// Closes open connections, opens the security and the target database, opens
// the user list in FIBTransaction1 and builds the tree of tables, stored
// procedures and views with their columns, then ends FIBTransaction2.
// Errors end it at the failing step.
void connectAndLoad(Tdm &dm, const ConnectInputs &inputs, ConnectSink &sink);

// ---- Showing privileges -------------------------------------------------------

// The seven boxes, by what they stand for.
enum Box { Select, Insert, Update, Delete, References, Execute, All, BoxCount };
// Each box's letter ("All" has none).
QString letterOf(Box box);

// A node of the tree as the display sees it: its level, its text, and for a
// column the text of its object.
struct Node
{
    int level = -1; // -1: no node
    QString text;
    QString objectText;
};

// The boxes after a display.
struct Display
{
    bool keepTicks = false; // a group or no node: the ticks stay as they were
    std::array<bool, BoxCount> checked{};
    std::array<bool, BoxCount> enabled{};
    bool setEnabled = false;
};

// Reads the user's privileges on the node (an object: grants and objects; a
// column: grantfield; a group: nothing) in FIBTransaction2, started when
// inactive and rolled back at the end.
Display display(Tdm &dm, const QString &user, const Node &node);

// The states after a display, from the node's kind and the letters read.
Display objectDisplay(bool procedure, const QStringList &letters);
Display columnDisplay(const QStringList &letters);
Display noDisplay();

} // namespace privileges
