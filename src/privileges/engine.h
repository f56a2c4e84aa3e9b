#pragma once

#include "vocabulary/vocabulary.h"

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
// The connection string: the server path. Any other protocol gives no string.
QString connectionString(const QString &protocol, const QString &server, const QString &path);
// The most characters a connection string may have; a longer one is refused, never cut.
constexpr int MaxConnectionString = 255;

struct ConnectInputs
{
    QString user; // the User box's text, as it stands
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
    // Adds a node under parent (-1: at the top) with its picture and the kind
    // of object it stands for (a group or a column: the kind of its objects);
    // returns its handle.
    virtual int AddNode(int parent, const QString &text, int imageIndex, vocabulary::Kind kind) = 0;
};

// The kinds of grantee the user list holds.
constexpr vocabulary::Kind UserGrantee = vocabulary::Kind::User;
constexpr vocabulary::Kind RoleGrantee = vocabulary::Kind::Role;

// A grantee: its name as stored and its kind (RDB$USER_TYPE). PUBLIC is a
// user-kind grantee named PUBLIC.
struct Grantee
{
    QString name;
    vocabulary::Kind type = UserGrantee;
};

// The kinds of object that carry privileges: relations (tables and views),
// procedures, functions, packages, sequences and exceptions.
using ObjectKind = vocabulary::Kind;

// Image indexes of the tree's nodes.
enum TreeImage {
    GroupImage = 0,
    TableImage = 2,
    ProcedureImage = 3,
    ViewImage = 4,
    ColumnImage = 5,
    FunctionImage = 6,
    PackageImage = 7,
    SequenceImage = 8,
    ExceptionImage = 9,
};

// The warning for a connection string over MaxConnectionString characters,
// or an empty text when both fit.
QString connectionStringTooLong(const ConnectInputs &inputs);

// Closes open connections, opens the security and the target database, opens
// the user list in FIBTransaction1 and builds the tree of tables, stored
// procedures and views with their columns, then ends FIBTransaction2.
// An error ends it at the failing step and closes both connections, so that
// nothing half-loaded stays usable; the error then goes on to the caller.
void connectAndLoad(Tdm &dm, const ConnectInputs &inputs, ConnectSink &sink);

// Rolls back both transactions and closes both connections, in that order.
// A connection that is already lost (a server shut down, an attachment
// killed) is forgotten without an error: there is nothing left to end.
void disconnect(Tdm &dm) noexcept;

// ---- Showing privileges -------------------------------------------------------

// The boxes, by what they stand for: the seven of the main window's Grants
// frame, then Usage, for sequences and exceptions.
enum Box { Select, Insert, Update, Delete, References, Execute, All, Usage, BoxCount };
constexpr int SevenBoxes = 7;
// Each box's letter ("All" has none).
QString letterOf(Box box);

// A node of the tree as the display sees it: its level, its text, and for a
// column the text of its object. Object and column texts are the names as
// stored, leading blanks included, and are used as they stand.
struct Node
{
    int level = -1; // -1: no node
    QString text;
    QString objectText;
    // Functions, packages, sequences and exceptions are known by their
    // group; tables, views and procedures are told apart by the database.
    ObjectKind kind = ObjectKind::Relation;
};

// The boxes after a display.
struct Display
{
    std::array<bool, BoxCount> checked{};
    std::array<bool, BoxCount> enabled{};
    // Held WITH GRANT OPTION (by at least one of the rows of that privilege).
    std::array<bool, BoxCount> grantable{};
    bool setEnabled = false;
};

// Reads the user's own privileges (as a user, not a role or procedure of that
// name) on the node (an object: grants and objects; a column: grantfield; a
// group: nothing) in FIBTransaction2, started when inactive and rolled back
// at the end.
Display display(Tdm &dm, const QString &user, const Node &node);
// The same for any grantee: a user, PUBLIC or a role, each of its own kind.
Display display(Tdm &dm, const Grantee &grantee, const Node &node);

// The states after a display, from the node's kind and the letters read;
// grantable holds the letters held with grant option.
Display objectDisplay(bool procedure, const QStringList &letters);
Display objectDisplay(ObjectKind kind, const QStringList &letters, const QStringList &grantable = {});
Display columnDisplay(const QStringList &letters, const QStringList &grantable = {});
Display noDisplay();

// The object type of a privilege row for a letter on an object of a kind:
// Execute is a procedure's on tables and procedures (as the Execute box
// writes it), a relation's for the other letters there, the kind's own otherwise.
vocabulary::Kind objectTypeOf(ObjectKind kind, const QString &letter);

} // namespace privileges
