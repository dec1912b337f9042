/*
 * Runs the swift and rclone command-line tools as child processes and turns their output into
 * results that tests can compare. The two name listings build on the two tool calls, which add the
 * user's credentials and hand over to one function that starts the process, waits and collects its
 * output. Successful listings are then split into sorted lines. A failed listing comes back as a
 * single entry with the error text. Calls block and share no state beyond the stack and user given
 * at construction.
 */
#include "peer_tools.h"

#include <algorithm>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace qv::test {

namespace {

// Blocks for up to 10 seconds for the start and 120 for the end. When either runs out, exit_code
// keeps its -1 and out stays empty, so only err can say why.
tool_run run_tool(const QString& program, const std::vector<std::string>& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    QStringList arguments;
    for (const std::string& arg : args) arguments << QString::fromStdString(arg);
    process.start(program, arguments);
    tool_run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        // kill only asks for the end, so this wait gives the process time to go before its error
        // output is read.
        process.waitForFinished(5000);
        run.err = process.readAllStandardError().toStdString();
        return run;
    }
    // A crashed process has no meaningful exit code, so it is reported as -1 like one that never
    // ran.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Splits at newlines and sorts by byte, so the order in which a tool prints doesn't matter.
// "b\na\n" and "b\na" both give {"a", "b"}, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// rclone prints a control byte c of a name as the symbol U+2400 + c
// ("\t" as "\u2409"); the name is the byte.
std::string shown_controls_as_bytes(const std::string& name) {
    std::string bytes;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(name[k]); };
        // U+2400 to U+241F are the bytes e2 90 80 to e2 90 9f in UTF-8. For a tab, e2 90 89 gives
        // 0x89 - 0x80 = 0x09. The length test comes first and keeps the look-ahead inside the
        // name.
        if (i + 2 < name.size() && b(i) == 0xe2 && b(i + 1) == 0x90 && b(i + 2) >= 0x80 && b(i + 2) < 0xa0) {
            bytes += static_cast<char>(b(i + 2) - 0x80);
            // Skips two of the three bytes, and the loop's own step skips the third.
            i += 2;
            continue;
        }
        bytes += name[i];
    }
    return bytes;
}

}  // namespace

// The stack is held by reference and must outlive this object, while the user is copied.
peer_tools::peer_tools(const stack_env& stack, const stack_user& user) : stack_(stack), user_(user) {}

tool_run peer_tools::swift(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-A", stack_.tempauth_url, "-U", user_.tempauth_user, "-K", user_.tempauth_key};
    all.insert(all.end(), args.begin(), args.end());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Credentials inherited from the caller's shell are removed, so that those on the command line
    // decide alone.
    for (const char* name : {"OS_AUTH_URL", "OS_USERNAME", "OS_PASSWORD", "ST_AUTH", "ST_USER", "ST_KEY"})
        env.remove(QString::fromLatin1(name));
    return run_tool(QStringLiteral("swift"), all, env);
}

tool_run peer_tools::rclone(const std::vector<std::string>& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A remote of the environment's own, so that no configuration file is read or written.
    env.insert(QStringLiteral("RCLONE_CONFIG"), QStringLiteral("/dev/null"));
    // rclone reads RCLONE_CONFIG_<name>_<option> as the settings of a remote, so these define one
    // called "remote".
    env.insert(QStringLiteral("RCLONE_CONFIG_REMOTE_TYPE"), QStringLiteral("swift"));
    env.insert(QStringLiteral("RCLONE_CONFIG_REMOTE_USER"), QString::fromStdString(user_.tempauth_user));
    env.insert(QStringLiteral("RCLONE_CONFIG_REMOTE_KEY"), QString::fromStdString(user_.tempauth_key));
    env.insert(QStringLiteral("RCLONE_CONFIG_REMOTE_AUTH"), QString::fromStdString(stack_.tempauth_url));
    std::vector<std::string> all;
    for (const std::string& arg : args) {
        // Only a prefix counts. "remote:a/" becomes "remote:", the container, then "/a/", and 7 is
        // the length of "remote:". Options pass unchanged.
        const bool remote = arg.rfind("remote:", 0) == 0;
        all.push_back(remote ? "remote:" + user_.container + "/" + arg.substr(7) : arg);
    }
    return run_tool(QStringLiteral("rclone"), all, env);
}

std::vector<std::string> peer_tools::swift_names(const std::string& prefix) const {
    const tool_run run = swift({"list", user_.container, "--prefix", prefix});
    // The error takes the place of the names, so a failed run can't pass for an empty container
    // and the test's message shows the cause.
    return run.exit_code == 0 ? lines_of(run.out) : std::vector<std::string>{"swift list failed: " + run.err};
}

std::vector<std::string> peer_tools::rclone_names(const std::string& prefix) const {
    const tool_run run = rclone({"lsf", "-R", "--files-only", "remote:" + prefix});
    if (run.exit_code != 0) return {"rclone lsf failed: " + run.err};
    std::vector<std::string> names = lines_of(run.out);
    // rclone lists names relative to the folder it was given, so the prefix is put back to get
    // full object names. This needs the prefix to end in "/".
    for (std::string& name : names) name = prefix + shown_controls_as_bytes(name);
    return names;
}

}  // namespace qv::test
