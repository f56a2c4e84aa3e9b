/*
 * Talks to the services manager through parameter blocks of tagged items. The constructor attaches
 * and keeps the handle, StartTrace starts the session on it, and ReadLine is then called
 * repeatedly, each call one query whose answer is parsed into a line, a pause or the end. Errors
 * of attach, start and query surface through fib::check; those of the detach in the destructor are
 * ignored.
 */
#include "service.h"

#include "errors.h"

#include <ibase.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A parameter item with a one-byte length (the attach's) or a two-byte one (an action's).
void addItem(std::string &block, char tag, const QByteArray &value, bool wide)
{
    // The length goes low byte first: 300 bytes with wide give 44, 1.
    block += tag;
    block += char(value.size() & 0xff);
    if (wide)
        block += char((value.size() >> 8) & 0xff);
    block.append(value.constData(), size_t(value.size()));
}

} // namespace

TFIBService::TFIBService(const QString &server, const QString &user, const QString &password, const QString &role)
{
    std::string spb{char(isc_spb_version), char(isc_spb_current_version)};
    addItem(spb, isc_spb_user_name, user.toUtf8(), false);
    QByteArray secret = password.toUtf8();
    addItem(spb, isc_spb_password, secret, false);
    secret.fill('\0');
    if (!role.isEmpty())
        addItem(spb, isc_spb_sql_role_name, role.toUtf8(), false);
    const QByteArray name = (server + QStringLiteral(":service_mgr")).toUtf8();
    ISC_STATUS_ARRAY status;
    isc_svc_handle handle = 0;
    isc_service_attach(status, 0, name.constData(), &handle, static_cast<unsigned short>(spb.size()), spb.data());
    // Wiped before the check, which throws on a refused attach and would leave the password in the
    // block.
    std::fill(spb.begin(), spb.end(), '\0');
    fib::check(status);
    m_handle = handle;
}

TFIBService::~TFIBService()
{
    ISC_STATUS_ARRAY ignored;
    isc_svc_handle handle = m_handle;
    if (handle)
        isc_service_detach(ignored, &handle);
}

void TFIBService::StartTrace(const QString &name, const QString &configuration)
{
    std::string start{char(isc_action_svc_trace_start)};
    addItem(start, isc_spb_trc_name, name.toUtf8(), true);
    addItem(start, isc_spb_trc_cfg, configuration.toUtf8(), true);
    ISC_STATUS_ARRAY status;
    isc_svc_handle handle = m_handle;
    isc_service_start(status, &handle, nullptr, static_cast<unsigned short>(start.size()), start.data());
    fib::check(status);
}

TFIBService::Output TFIBService::ReadLine(int timeoutSeconds)
{
    // A tag, the two-byte length 4, then the timeout as four bytes, low byte first: 300 seconds
    // become 44, 1, 0, 0. The upper two bytes are fixed at 0, so the timeout must lie within 0 to
    // 65535.
    const char send[] = {char(isc_info_svc_timeout),         4, 0, char(timeoutSeconds & 0xff),
                         char((timeoutSeconds >> 8) & 0xff), 0, 0};
    const char ask[] = {char(isc_info_svc_line)};
    // A length the call takes in a short (a length of 0 once took a Firebird 3 server down).
    std::vector<char> answer(32000);
    ISC_STATUS_ARRAY status;
    isc_svc_handle handle = m_handle;
    isc_service_query(status, &handle, nullptr, sizeof send, send, sizeof ask, ask, short(answer.size()),
                      answer.data());
    fib::check(status);
    Output output;
    bool timedOut = false, empty = false;
    const char *p = answer.data();
    const char *end = answer.data() + answer.size();
    while (p < end && *p != char(isc_info_end)) {
        const char item = *p++;
        if (item == char(isc_info_svc_line) && p + 2 <= end) {
            const int length = int(static_cast<unsigned char>(p[0])) | (int(static_cast<unsigned char>(p[1])) << 8);
            p += 2;
            // Bounded by what is left of the buffer, whatever length the answer claims.
            output.line = QByteArray(p, std::min<int>(length, int(end - p)));
            p += length;
            empty = length == 0;
        } else if (item == char(isc_info_svc_timeout) || item == char(isc_info_data_not_ready)) {
            timedOut = true;
        } else {
            break; // isc_info_truncated, or an item this reader does not know
        }
    }
    // Text wins over a timeout mark that came with it. Ended needs a line item of length 0 and no
    // timeout mark; an answer with neither is Quiet.
    output.kind = !output.line.isEmpty() ? Output::Line : timedOut || !empty ? Output::Quiet : Output::Ended;
    return output;
}
