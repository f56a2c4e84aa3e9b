#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

// A length-prefixed single-byte string of fixed capacity: one length byte,
// then N character bytes of which the first `length` hold the text.
template <int N>
struct ShortString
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
// for record after every operation.
class TProjectFile
{
public:
    TProjectFile() = default;
    ~TProjectFile();
    TProjectFile(const TProjectFile &) = delete;
    TProjectFile &operator=(const TProjectFile &) = delete;

    TProjectArr Projects;
    int LastProject = -1;

    // Opens (or creates empty) the file and reads every whole record. A partial
    // record at the end is reported as "Read beyond end of file" after loading.
    void Load(const QString &path);
    // Appends the record to Projects and writes it behind the last whole record.
    void Append(const TProject &record);
    // Writes all of Projects anew.
    void Rewrite();
    // Drops record i from Projects and from the file.
    void Remove(int index);

    QString Path() const { return m_path; }
    // The record at index, or nullptr outside Projects.
    const TProject *At(int index) const;

private:
    void replaceFile();

    QString m_path;
    int m_fd = -1;
};

// The project file's place: "permora.dat" in the folder of the program.
QString projectFilePath(const QString &programFolder);
