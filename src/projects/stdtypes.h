#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

// A length-prefixed single-byte string of fixed capacity: one length byte,
// then N character bytes of which the first `length` hold the text.
template <int N> struct ShortString
{
    uint8_t length;
    char chars[N];

    static constexpr int Capacity = N;
    // Cut to the capacity; writes the length byte and the text bytes only.
    void Set(const QString &text);
    // Uses the length byte alone; a damaged length above the capacity reads as the capacity.
    QString Get() const;
};

#pragma pack(push, 1)
struct TProject
{
    ShortString<30> Name;
    ShortString<30> Server;
    ShortString<7> Protocol;
    ShortString<255> SecurityDatabase;
    ShortString<255> Database;
    ShortString<8> CharSet;
    ShortString<32> UserName;
};
#pragma pack(pop)

static_assert(sizeof(TProject) == 624, "a project record is 624 bytes");

using TProjectArr = std::vector<TProject>;

// A failure of the project file, with the platform's texts ("File access denied", ...).
class EInOutError : public std::runtime_error
{
public:
    explicit EInOutError(const QString &message) : std::runtime_error(message.toStdString()) {}
    static EInOutError fromErrno(int error);
};

// The projects and the file they live in: Projects mirrors the file record
// for record after every operation, also after one that failed.
//
// Two running copies may share the file. Every write opens the file at its
// path as it then stands (through a symbolic link to its target), under an
// advisory lock, and first compares it with what this copy last read or
// wrote: Append takes in the records another copy wrote and then appends;
// Replace and Remove refuse, read the file again and say so. A rewrite goes
// to a new file that takes the old one's place (QSaveFile), with the old
// file's owner and mode; where the folder takes no new file, or the owner
// cannot be kept, the file is rewritten in place.
class TProjectFile
{
public:
    TProjectFile() = default;
    TProjectFile(const TProjectFile &) = delete;
    TProjectFile &operator=(const TProjectFile &) = delete;

    TProjectArr Projects;
    int LastProject = -1;

    // Reads every whole record of the file, or creates it empty when it is
    // missing. A file that can be read but not written loads too. A partial
    // record at the end is reported as "Read beyond end of file" after loading.
    void Load(const QString &path);
    // Writes the record behind the last whole record of the file and appends
    // it to Projects. True when the records of another copy were taken in first.
    bool Append(const TProject &record);
    // Puts the record at index and writes the file anew (the project manager's Update).
    void Replace(int index, const TProject &record);
    // Drops record i from Projects and from the file.
    void Remove(int index);

    QString Path() const { return m_path; }
    // The record at index, or nullptr outside Projects.
    const TProject *At(int index) const;

private:
    class Locked;
    void take(const QByteArray &bytes);
    void rewriteWith(const std::function<bool(TProjectArr &)> &change);
    void rewrite(Locked &file, const TProjectArr &projects);

    QString m_path;
    // The whole records of the file as this copy last read or wrote them.
    QByteArray m_known;
};

// The project file's place: "permora.dat" in the folder of the program.
QString projectFilePath(const QString &programFolder);
// Where this copy keeps its project file: beside the program when the user
// may write the program's folder (a copy run from its own folder), otherwise
// in the user's configuration folder ($XDG_CONFIG_HOME/permora, normally
// ~/.config/permora). A folder under /usr is an installed program's, never
// the user's. create makes the configuration folder when it is missing.
QString projectFileLocation(const QString &programFolder, bool create);
