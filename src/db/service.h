#pragma once

#include <QString>

// One connection to a server's services manager ("host:service_mgr"), over the client library's
// service handle, for a user trace session: started with its configuration, its output read a line
// at a time. The session ends when the connection does.
class TFIBService
{
public:
    // Attaches the services manager of server (a host, host/port) with the login; the password does not
    // outlive the attach. Throws EFIBInterBaseError with the server's words.
    TFIBService(const QString &server, const QString &user, const QString &password, const QString &role);
    ~TFIBService();
    TFIBService(const TFIBService &) = delete;
    TFIBService &operator=(const TFIBService &) = delete;

    // Starts a user trace session named name with the configuration text.
    void StartTrace(const QString &name, const QString &configuration);

    // What one read of the output gave: a line, nothing within the time, or the end of the output.
    struct Output
    {
        enum Kind { Line, Quiet, Ended } kind = Quiet;
        QByteArray line;
    };
    // Waits at most timeoutSeconds for a line. Throws EFIBInterBaseError when the connection fails
    // (the server went away).
    Output ReadLine(int timeoutSeconds);

private:
    unsigned int m_handle = 0;
};
