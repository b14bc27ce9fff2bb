// Checks tarvik2-sim from the outside: the simulator runs as a child process, its line is
// opened the way the program opens a serial port, and every exchange goes over the real pty.
//
// Usage: sim_selftest <path of tarvik2-sim> [group]   (no group: all of them)

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Path of the simulator binary, set once by main() and used by every child started with execv().
std::string g_simPath;

// ---------------------------------------------------------------------------------------------
// Checks

struct CheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <typename... Parts> std::string cat(const Parts &...parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// Throws CheckFailed carrying the source line and the message parts, which are evaluated only on
// failure. main() catches it and reports the group as failed, so a failing check skips the rest of
// its group.
#define CHECK(condition, ...)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            throw CheckFailed(cat("line ", __LINE__, ": ", __VA_ARGS__));                          \
    } while (0)

// Uppercase hex bytes separated by spaces, at most `max` of them. For example, 30 bytes with max
// 24 show 24 pairs followed by " ... (30 bytes)", and empty input reads "nothing".
std::string hex(const Bytes &bytes, std::size_t max = 24)
{
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(digits);
    }
    if (bytes.size() > max)
        text += cat(" ... (", bytes.size(), " bytes)");
    return text.empty() ? "nothing" : text;
}

long msSince(Clock::time_point start)
{
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `ready` until it holds or ms have passed.
bool waitFor(const std::function<bool()> &ready, int ms = 2000)
{
    auto start = Clock::now();
    while (!ready()) {
        if (msSince(start) > ms)
            return false;
        // ready() is tried before the clock is looked at, so a condition that already holds costs
        // no wait; later tries come every 5 ms.
        sleepMs(5);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Test data

const Bytes FactoryHead = {
    0x03, 0x01, 0x01, 0x39, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x00,
    0x14, 0x03, 0xE8, 0x0D, 0xAC, 0x02, 0xBC, 0x0B, 0x54, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x02, 0x60, 0x01, 0x9C, 0x0A, 0xD1, 0x01, 0x01, 0x01, 0x00, 0x0A,
    0x32, 0x0C, 0x1C, 0x33, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// A 512-byte block that differs from the factory one and from other seeds everywhere.
Bytes pattern(int seed)
{
    Bytes block(512);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t((i * 13 + std::size_t(seed) * 71 + (i >> 8)) ^ 0xA5);
    return block;
}

// Lowercase hex with no separators, the form compared against the "ok " replies of "get block" and
// passed to "set block".
std::string toHex(const Bytes &bytes)
{
    std::string text;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Appends b to a copy of a, so requests can be built as Bytes{'S'} + block.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whole file as bytes; a missing file gives an empty vector because the stream simply reads
// nothing.
Bytes readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const fs::path &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Little-endian readers for the WAV header fields.
std::uint32_t le32(const Bytes &b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t le16(const Bytes &b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// A saved recording: a canonical 44-byte header, then exactly `data`.
void checkWav(const fs::path &path, const Bytes &data)
{
    CHECK(fs::exists(path), path.string(), " was not saved");
    Bytes file = readFile(path);
    // The size check comes first so the fixed header offsets read below are within the file.
    CHECK(file.size() == 44 + data.size(), path.filename().string(), " is ", file.size(),
          " bytes, expected 44 + ", data.size());
    CHECK(std::string(file.begin(), file.begin() + 4) == "RIFF", "no RIFF tag");
    // The RIFF size excludes the 8-byte tag and size field: 44 - 8 + data = 36 + data.
    CHECK(le32(file, 4) == 36 + data.size(), "RIFF size ", le32(file, 4));
    CHECK(std::string(file.begin() + 8, file.begin() + 16) == "WAVEfmt ", "no WAVE/fmt tags");
    CHECK(le32(file, 16) == 16 && le16(file, 20) == 1, "fmt chunk is not 16-byte PCM");
    CHECK(le16(file, 22) == 1, "channels ", le16(file, 22));
    CHECK(le32(file, 24) == 8000, "sample rate ", le32(file, 24));
    // The byte rate must equal the sample rate times the block align stored at offset 32.
    CHECK(le32(file, 28) == le32(file, 24) * le16(file, 32), "byte rate does not match");
    CHECK(le16(file, 34) == 16, "bits per sample ", le16(file, 34));
    CHECK(std::string(file.begin() + 36, file.begin() + 40) == "data", "no data tag");
    CHECK(le32(file, 40) == data.size(), "data length ", le32(file, 40), ", expected ",
          data.size());
    CHECK(Bytes(file.begin() + 44, file.end()) == data, path.filename().string(),
          " data differs from the blocks sent");
}

// The simulator's own account of when each run on the wire was due (times.log of its record
// folder), on its clock. The line's pace is judged by it: a loaded machine only makes replies
// later, which a watch in the test would take for the simulator's fault.
struct Timeline {
    // One line of times.log: direction, due times of the run's first and last byte, and the byte
    // count.
    struct Run {
        bool rx;
        long long first; // ns on the simulator's clock
        long long last;
        std::size_t count;
    };
    std::vector<Run> runs;

    explicit Timeline(const fs::path &record)
    {
        for (const std::string &line : readLines(record / "times.log")) {
            std::istringstream in(line);
            std::string direction;
            Run run{};
            in >> direction >> run.first >> run.last >> run.count;
            // Any line that is not "RX" or "TX" followed by three numbers fails the group.
            CHECK(in && (direction == "RX" || direction == "TX"), "times.log: \"", line, "\"");
            run.rx = direction == "RX";
            runs.push_back(run);
        }
    }

    // With `first` set, the earliest run of that direction is kept; otherwise the last one is. For
    // runs RX, TX, RX, TX, edge(true, true) is the first RX and edge(false, false) is the second
    // TX.
    const Run &edge(bool rx, bool first) const
    {
        const Run *found = nullptr;
        for (const Run &run : runs)
            if (run.rx == rx && (found == nullptr || !first))
                found = &run;
        CHECK(found != nullptr, "times.log holds no ", rx ? "RX" : "TX", " run");
        return *found;
    }
    // From the first byte received to the last one sent, in microseconds.
    long replyUs() const { return long((edge(false, false).last - edge(true, true).first) / 1000); }
    // From the last byte received to the last one sent, in microseconds.
    long answerUs() const
    {
        // For example, at line rate a 'U' due at t and its 'W' due at t + 86805 ns give 86.
        return long((edge(false, false).last - edge(true, false).last) / 1000);
    }
    // The longest silence between two runs sent, in microseconds.
    long longestTxGapUs() const
    {
        // RX runs are skipped but do not reset `previous`, so the silence is measured between
        // consecutive TX runs even when received bytes fall between them. A TX run ending at 1 ms
        // followed by one starting at 201 ms gives 200000.
        long long gap = 0;
        const Run *previous = nullptr;
        for (const Run &run : runs) {
            if (run.rx)
                continue;
            if (previous != nullptr)
                gap = std::max(gap, run.first - previous->last);
            previous = &run;
        }
        return long(gap / 1000);
    }
    // Total bytes over every run of one direction.
    std::size_t count(bool rx) const
    {
        std::size_t n = 0;
        for (const Run &run : runs)
            n += run.rx == rx ? run.count : 0;
        return n;
    }
};

// ---------------------------------------------------------------------------------------------
// Helpers around processes, folders and the line

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the XXXXXX in place, so `name` then holds the created folder.
        char name[] = "/tmp/sim_selftest.XXXXXX";
        CHECK(mkdtemp(name) != nullptr, "mkdtemp: ", std::strerror(errno));
        m_path = name;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(m_path, ignored);
    }
    const fs::path &path() const { return m_path; }
    // Returning a string lets a file inside the folder go straight into an argument list; the
    // conversion below lets the TempDir itself be passed, as in Sim({"--record", record}).
    std::string operator/(const std::string &name) const { return (m_path / name).string(); }
    operator std::string() const { return m_path.string(); }

private:
    fs::path m_path;
};

// Runs the simulator to its end and returns its exit status and what it printed.
std::pair<int, std::string> runToEnd(const std::vector<std::string> &args)
{
    int out[2];
    CHECK(pipe(out) == 0, "pipe");
    pid_t pid = fork();
    if (pid == 0) {
        // Standard output and standard error share one pipe, so the returned text holds both.
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        // Input comes from /dev/null so the child cannot wait on the test's own input.
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        std::vector<char *> argv{g_simPath.data()};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(g_simPath.c_str(), argv.data());
        // Status 127 reports an exec that failed; _exit skips the forked copy's destructors and
        // atexit handlers.
        _exit(127);
    }
    // The parent must close its write end, or read() below would never see end of file.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A running simulator with its control channel.
class Sim {
public:
    explicit Sim(const std::vector<std::string> &args)
    {
        int in[2], out[2];
        // O_CLOEXEC keeps the pipe ends out of the exec'd child; the dup2 copies on stdin and
        // stdout lack the flag and so survive it. Standard error stays shared with the test.
        CHECK(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0, "pipe2");
        m_pid = fork();
        CHECK(m_pid >= 0, "fork");
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // --realtime: the unit answers on time however loaded the machine is.
            std::vector<char *> argv{g_simPath.data(), const_cast<char *>("--realtime")};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(g_simPath.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        try {
            // The simulator must announce "ready /dev/pts/N" within 5 s; m_pts keeps what follows
            // the 6-character "ready ".
            std::string line = readLine(5000);
            CHECK(line.rfind("ready /dev/pts/", 0) == 0, "first line was \"", line,
                  "\", expected \"ready /dev/pts/N\"");
            m_pts = line.substr(6);
        } catch (...) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            close(m_in);
            close(m_out);
            throw;
        }
    }

    ~Sim()
    {
        if (m_in >= 0)
            close(m_in); // end of input: the simulator quits
        // waitExit() returns -2 when the simulator is still running after 3 s, which earns a
        // SIGKILL. A process already reaped by an earlier waitExit() has m_pid -1 and is skipped.
        if (m_pid > 0 && waitExit(3000) == -2) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }

    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    const std::string &pts() const { return m_pts; }
    pid_t pid() const { return m_pid; }

    std::string readLine(int ms)
    {
        auto start = Clock::now();
        for (;;) {
            std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            int left = ms - int(msSince(start));
            CHECK(left > 0, "no line from the simulator within ", ms, " ms (have \"", m_buffer,
                  "\")");
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(m_out, buffer, sizeof buffer);
            CHECK(n > 0, "the simulator closed its output (have \"", m_buffer, "\")");
            m_buffer.append(buffer, std::size_t(n));
        }
    }

    std::string command(const std::string &line)
    {
        // Each control command gets exactly one reply line, awaited for up to 3 s.
        std::string text = line + "\n";
        CHECK(write(m_in, text.data(), text.size()) == ssize_t(text.size()),
              "cannot write to the simulator");
        return readLine(3000);
    }

    void ok(const std::string &line)
    {
        std::string reply = command(line);
        CHECK(reply == "ok", "\"", line, "\" answered \"", reply, "\"");
    }

    // One number of the "stats" reply.
    long stat(const std::string &key)
    {
        std::string reply = command("stats");
        CHECK(reply.rfind("ok ", 0) == 0, "stats answered \"", reply, "\"");
        // For example, with reply "ok rx=10 tx=5" and key "tx", `at` points at " tx=", and
        // skipping the key plus its space and '=' leaves "5", where stol stops at the next space
        // or the end.
        std::size_t at = reply.find(" " + key + "=");
        CHECK(at != std::string::npos, "stats has no ", key, ": \"", reply, "\"");
        return std::stol(reply.substr(at + key.size() + 2));
    }

    void waitStat(const std::string &key, long value, int ms = 2000)
    {
        // A fresh "stats" is issued on every poll. On timeout, the message asks once more to show
        // the current value.
        bool reached = waitFor([&] { return stat(key) == value; }, ms);
        CHECK(reached, "stats ", key, " stayed at ", stat(key), ", expected ", value);
    }

    void closeInput()
    {
        close(m_in);
        // Setting -1 keeps the destructor from closing the descriptor a second time.
        m_in = -1;
    }

    // The exit status, -1 for a death by signal, -2 if still running after ms.
    int waitExit(int ms)
    {
        auto start = Clock::now();
        for (;;) {
            int status = 0;
            // WNOHANG lets this poll every 5 ms instead of blocking; m_pid becomes -1 once the
            // child is reaped.
            pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (msSince(start) > ms)
                return -2;
            sleepMs(5);
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pts;
    // Output read past the last line returned by readLine().
    std::string m_buffer;
};

// The client's end of the line, opened like a serial port: raw, no controlling terminal.
class Port {
public:
    explicit Port(const std::string &path)
    {
        // Non-blocking, so send() must handle EAGAIN and receive() relies on poll() for waiting.
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        CHECK(m_fd >= 0, "cannot open ", path, ": ", std::strerror(errno));
        termios tio{};
        // tcgetattr() fails on anything that is not a terminal, so a wrong path is caught here.
        CHECK(tcgetattr(m_fd, &tio) == 0, path, " is not a terminal");
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    ~Port() { close(m_fd); }
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    void send(const Bytes &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
            // When the pty is full, it waits up to 100 ms for room and retries; any other failure
            // ends the group.
            if (n < 0 && errno == EAGAIN) {
                pollfd p{m_fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            CHECK(n > 0, "write to the line failed: ", std::strerror(errno));
            done += std::size_t(n);
        }
    }

    // Up to n bytes, whatever has come when ms have passed.
    Bytes receive(std::size_t n, int ms)
    {
        Bytes got;
        auto start = Clock::now();
        while (got.size() < n) {
            int left = ms - int(msSince(start));
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            std::uint8_t buffer[4096];
            // Never reads more than is still wanted, so anything after the n-th byte stays in the
            // pty for the next receive. The tail and shift checks depend on that.
            ssize_t r = read(m_fd, buffer, std::min(sizeof buffer, n - got.size()));
            // End of file or a read error returns what has come so far.
            if (r <= 0)
                break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }

    // Everything that comes within ms.
    Bytes receiveFor(int ms) { return receive(1 << 20, ms); }

    // Sends a request and checks the exact reply.
    void exchange(const Bytes &request, const Bytes &reply, const std::string &what)
    {
        send(request);
        // Waits up to 2 s for exactly as many bytes as expected. Any extra bytes stay unread and
        // turn up in the next exchange.
        Bytes got = receive(reply.size(), 2000);
        CHECK(got == reply, what, ": got ", hex(got), ", expected ", hex(reply));
    }

    // True once the other side has hung up (the slave reports a hang-up or end of file).
    bool dropped(int ms)
    {
        auto start = Clock::now();
        // Polls in 50 ms slices. After the master closes, the slave reports POLLHUP, or a read
        // gives 0 or EIO. Data read on the way is discarded.
        while (msSince(start) < ms) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            if (p.revents & POLLHUP)
                return true;
            std::uint8_t buffer[256];
            ssize_t r = read(m_fd, buffer, sizeof buffer);
            if (r == 0 || (r < 0 && errno == EIO))
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
};

Bytes readBlock(Port &port)
{
    // 'R' asks for the stored 512-byte block.
    port.send({'R'});
    Bytes block = port.receive(512, 2000);
    CHECK(block.size() == 512, "'R' brought ", block.size(), " bytes, expected 512");
    return block;
}

// Runs an exchange on an emptied record and returns its timeline. The client has every byte it
// waited for only once the record holds it, so the timeline is complete when this returns.
Timeline timed(Sim &sim, const TempDir &record, const std::function<void()> &exchange)
{
    // Clearing first makes times.log hold only this exchange, so edge() finds its runs and no
    // earlier ones.
    sim.ok("clear record");
    exchange();
    return Timeline(record.path());
}

void writeBlock(Sim &sim, Port &port, const Bytes &block)
{
    // The 'S' and the block go in one write, and the step waits until the simulator's write
    // counter has risen by one, so the block is stored before the caller goes on.
    long before = sim.stat("writes");
    port.send(Bytes{'S'} + block);
    sim.waitStat("writes", before + 1);
}

// 0x60 or 0x70 up to the 'T': counts are 16-bit big endian.
void openUpload(Port &port, std::uint8_t command, const std::vector<int> &counts)
{
    // The command byte is answered with 'U' and the counts with 'T'; for example, counts {3, 0} go
    // out as 00 03 00 00.
    port.exchange({command}, {'U'}, "upload command");
    Bytes countBytes;
    for (int c : counts) {
        countBytes.push_back(std::uint8_t(c >> 8));
        countBytes.push_back(std::uint8_t(c));
    }
    port.exchange(countBytes, {'T'}, "block counts");
}

void sendBlocks(Port &port, const std::vector<Bytes> &blocks)
{
    // Each 512-byte block must be acknowledged with 'U' followed by 0xFF before the next one is
    // sent.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        port.exchange(blocks[i], {'U', 0xFF}, cat("acknowledgement of block ", i + 1));
}

// ---------------------------------------------------------------------------------------------
// Groups of cases

void testHandshake()
{
    Sim sim({"--fast"});
    Port port(sim.pts());

    port.exchange({'U'}, {'W'}, "handshake");
    port.exchange({'Z'}, {'V'}, "disconnect");
    // Two commands in one write must give both replies, in order.
    port.exchange({'U', 'Z'}, {'W', 'V'}, "two commands in one write");

    port.send({0x00, 0x99, 0x57, 0xFF, 0x54});
    Bytes stray = port.receiveFor(200);
    // These bytes are no command the unit answers, so 200 ms of silence is expected.
    CHECK(stray.empty(), "bytes that are no command were answered with ", hex(stray));
    port.exchange({'U'}, {'W'}, "handshake after ignored bytes");

    // Received: 'U', 'Z', two in one write, five stray bytes and a last 'U' make 10. Sent: W, V,
    // W, V, W make 5.
    CHECK(sim.stat("rx") == 10, "stats rx counts every byte received");
    CHECK(sim.stat("tx") == 5, "stats tx counts every byte sent");

    // Each line is unknown, incomplete or out of range and must be answered with "error ".
    for (const char *bad :
         {"bogus", "fault", "fault late", "fault late x", "fault corrupt 0", "fault corrupt 413",
          "fault split 5", "fault split 0 10", "measure 1 2", "set block 00", "get"}) {
        std::string reply = sim.command(bad);
        CHECK(reply.rfind("error ", 0) == 0, "\"", bad, "\" answered \"", reply, "\"");
    }
    sim.ok("fault none");
}

void testSettings()
{
    Sim sim({"--fast"});
    Port port(sim.pts());

    Bytes factory = readBlock(port);
    CHECK(Bytes(factory.begin(), factory.begin() + 50) == FactoryHead,
          "offsets 0..49 are not the factory values: ", hex(factory, 50));
    // Offsets 4 and 5 hold the launch count, big endian; a fresh unit has been launched once.
    CHECK(factory[4] == 0 && factory[5] == 1, "launch count of a fresh unit is not 1");
    // At least 100 distinct values must appear among the 462 bytes past the factory head.
    Bytes tail(factory.begin() + 50, factory.end());
    std::sort(tail.begin(), tail.end());
    auto distinct = std::unique(tail.begin(), tail.end()) - tail.begin();
    CHECK(distinct >= 100, "offsets 50..511 hold only ", distinct, " distinct values");
    CHECK(sim.command("get block") == "ok " + toHex(factory), "get block differs from 'R'");

    Bytes written = pattern(1);
    writeBlock(sim, port, written);
    CHECK(readBlock(port) == written, "read-back after a write differs");
    CHECK(sim.command("get block") == "ok " + toHex(written), "get block misses the write");

    // A write followed at once by a read: the bytes after the 512 are commands again.
    Bytes second = pattern(2);
    port.send(Bytes{'S'} + second + Bytes{'R'});
    // The block is asked for right after the write's 512 bytes, in the same write; it must come
    // back as the new block, not as an answer to stray commands.
    Bytes back = port.receive(512, 2000);
    CHECK(back == second, "'R' right after the write's 512 bytes brought ", hex(back));

    Bytes set = pattern(3);
    sim.ok("set block " + toHex(set));
    CHECK(readBlock(port) == set, "'R' after set block differs");

    // An incomplete write is dropped after 1 s of silence. Its bytes are 'U's: taken as
    // commands they would be answered.
    long writes = sim.stat("writes");
    port.send(Bytes{'S'} + Bytes(100, 'U'));
    // 1300 ms covers the 1 s timeout with margin.
    Bytes during = port.receiveFor(1300);
    CHECK(during.empty(), "an incomplete write was answered with ", hex(during));
    port.exchange({'U'}, {'W'}, "handshake after a dropped write");
    // The dropped write leaves the block stored by "set block" untouched.
    CHECK(readBlock(port) == set, "an incomplete write changed the stored block");
    CHECK(sim.stat("writes") == writes, "an incomplete write was counted");
}

void testState()
{
    TempDir state;
    Bytes kept = pattern(4);
    {
        Sim sim({"--fast", "--state-dir", state});
        Port port(sim.pts());
        Bytes first = readBlock(port);
        CHECK(Bytes(first.begin(), first.begin() + 50) == FactoryHead,
              "first start with an empty state folder is not the factory block");
        CHECK(fs::file_size(state.path() / "settings.bin") == 512, "settings.bin not 512 bytes");
        // The launch count is set to 0x1234 so the restart can be seen to add exactly one.
        kept[4] = 0x12;
        kept[5] = 0x34;
        writeBlock(sim, port, kept);
        CHECK(readFile(state.path() / "settings.bin") == kept, "the write was not kept");
        sim.ok("quit");
        // "quit" must end the simulator with status 0, so the state is saved before the next
        // start.
        CHECK(sim.waitExit(3000) == 0, "quit did not end the simulator with status 0");
    }
    {
        Sim sim({"--fast", "--state-dir", state});
        Port port(sim.pts());
        Bytes expected = kept;
        // The restart adds one to the launch count (0x1234 becomes 0x1235), and settings.bin is
        // rewritten with it.
        expected[5] = 0x35;
        Bytes again = readBlock(port);
        CHECK(again == expected, "after a restart: launch count ", again[4] * 256 + again[5],
              " (expected 0x1235) or other bytes differ: ", hex(again, 8));
        CHECK(readFile(state.path() / "settings.bin") == expected,
              "the new launch count was not kept");
    }
    // Without --state-dir nothing persists, so every start reads launch count 1.
    for (int start = 0; start < 2; ++start) {
        Sim sim({"--fast"});
        Port port(sim.pts());
        Bytes block = readBlock(port);
        CHECK(block[4] == 0 && block[5] == 1, "without a state folder start ", start + 1,
              " has launch count ", block[4] * 256 + block[5]);
    }
}

void testMeasure()
{
    Sim sim({"--fast"});
    Port port(sim.pts());

    sim.ok("measure 1 2 3 4095 65535 300");
    // Six values become twelve big-endian bytes: 4095 is 0F FF, 65535 is FF FF and 300 is 01 2C.
    port.exchange({0x10}, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x0F, 0xFF, 0xFF, 0xFF, 0x01, 0x2C},
                  "fixed measurement");
    port.exchange({0x10, 0x10},
                  Bytes{0x00, 0x01} + Bytes{0x00, 0x02, 0x00, 0x03, 0x0F, 0xFF} +
                      Bytes{0xFF, 0xFF, 0x01, 0x2C, 0x00, 0x01, 0x00, 0x02} +
                      Bytes{0x00, 0x03, 0x0F, 0xFF, 0xFF, 0xFF, 0x01, 0x2C},
                  "two requests in a row");
    // Refused: 65536 needs more than 16 bits, letters are no numbers, and -1 is negative.
    for (const char *bad :
         {"measure 1 2 3 4 5 65536", "measure a b c d e f", "measure -1 2 3 4 5 6"})
        CHECK(sim.command(bad).rfind("error ", 0) == 0, "\"", bad, "\" was accepted");

    sim.ok("measure auto");
    auto values = [&] {
        port.send({0x10});
        Bytes reply = port.receive(12, 1000);
        CHECK(reply.size() == 12, "measurement reply of ", reply.size(), " bytes");
        std::vector<int> v;
        for (int i = 0; i < 6; ++i)
            v.push_back(reply[2 * i] << 8 | reply[2 * i + 1]);
        return v;
    };
    std::vector<int> a = values();
    sleepMs(300);
    std::vector<int> b = values();
    // In auto mode each value must stay within 0..4095 and move by at most 100 in 300 ms, while at
    // least one value must change.
    for (int i = 0; i < 6; ++i) {
        CHECK(a[i] <= 4095 && b[i] <= 4095, "value ", i + 1, " outside 0..4095: ", a[i], ", ",
              b[i]);
        CHECK(std::abs(a[i] - b[i]) <= 100, "value ", i + 1, " jumped from ", a[i], " to ", b[i],
              " in 300 ms");
    }
    CHECK(a != b, "varying values did not change in 300 ms");
    // Only the fifth and sixth values are checked against fixed ranges: 600..1000 and 2300..2500.
    CHECK(a[4] >= 600 && a[4] <= 1000, "LIGHT ", a[4], " is not around 800");
    CHECK(a[5] >= 2300 && a[5] <= 2500, "POWER ", a[5], " is not around 2400");
}

void testUpload()
{
    TempDir recordings;
    Sim sim({"--fast", "--recordings", recordings});
    Port port(sim.pts());
    const fs::path dir = recordings.path();

    std::vector<Bytes> ppk1 = {pattern(10), pattern(11), pattern(12)};
    // Command 0x60 takes two counts. With {3, 0}, all three blocks go to PPK1 and PPK2 is saved
    // empty.
    openUpload(port, 0x60, {3, 0});
    sendBlocks(port, ppk1);
    sim.waitStat("uploads", 1);
    checkWav(dir / "PPK1.wav", ppk1[0] + ppk1[1] + ppk1[2]);
    checkWav(dir / "PPK2.wav", {});

    std::vector<Bytes> siren = {pattern(20), pattern(21)};
    openUpload(port, 0x70, {2});
    sendBlocks(port, siren);
    sim.waitStat("uploads", 2);
    checkWav(dir / "SIREN.wav", siren[0] + siren[1]);

    // The split between the two messages follows the first count.
    std::vector<Bytes> both = {pattern(30), pattern(31), pattern(32)};
    // With {1, 2}, the first block goes to PPK1 and the next two to PPK2, replacing the files of
    // the first upload.
    openUpload(port, 0x60, {1, 2});
    sendBlocks(port, both);
    sim.waitStat("uploads", 3);
    checkWav(dir / "PPK1.wav", both[0]);
    checkWav(dir / "PPK2.wav", both[1] + both[2]);

    // A zero count ends the upload at once with an empty file, after which the unit answers
    // commands again.
    openUpload(port, 0x70, {0});
    sim.waitStat("uploads", 4);
    checkWav(dir / "SIREN.wav", {});
    port.exchange({'U'}, {'W'}, "handshake after an empty upload");
}

void testStall()
{
    TempDir recordings;
    Sim sim({"--fast", "--recordings", recordings});
    Port port(sim.pts());

    openUpload(port, 0x70, {2});
    sendBlocks(port, {pattern(40)});
    port.send(Bytes(256, 'U')); // half a block, then silence
    // 1300 ms passes the 1 s silence timeout: the half block gets no acknowledgement, and
    // afterwards no file exists and the upload count stays 0.
    Bytes during = port.receiveFor(1300);
    CHECK(during.empty(), "a stalled upload was answered with ", hex(during));
    port.exchange({'U'}, {'W'}, "handshake after a stalled upload");
    CHECK(!fs::exists(recordings.path() / "SIREN.wav"), "a stalled upload was saved");
    CHECK(sim.stat("uploads") == 0, "a stalled upload was counted");

    // Stalled in the middle of the counts.
    port.exchange({0x60}, {'U'}, "upload command");
    // Only the first of the two counts that 0x60 takes, then silence.
    port.send({0x00, 0x01});
    sleepMs(1300);
    port.exchange({'U'}, {'W'}, "handshake after stalled counts");
}

void testRecord()
{
    TempDir record;
    Sim sim({"--fast", "--record", record});
    Port port(sim.pts());
    const fs::path dir = record.path();

    port.exchange({'U'}, {'W'}, "handshake");
    port.exchange({'Z'}, {'V'}, "disconnect");
    CHECK(readFile(dir / "rx.bin") == (Bytes{'U', 'Z'}), "rx.bin: ", hex(readFile(dir / "rx.bin")));
    CHECK(readFile(dir / "tx.bin") == (Bytes{'W', 'V'}), "tx.bin: ", hex(readFile(dir / "tx.bin")));
    std::vector<std::string> lines = readLines(dir / "wire.log");
    // wire.log holds one line per run: direction, then its bytes in hex.
    CHECK((lines == std::vector<std::string>{"RX 55", "TX 57", "RX 5A", "TX 56"}), "wire.log has ",
          lines.size(), " lines, first \"", lines.empty() ? "" : lines[0], "\"");

    sim.ok("clear record");
    // "clear record" must leave all four files empty.
    for (const char *name : {"rx.bin", "tx.bin", "wire.log", "times.log"})
        CHECK(fs::file_size(dir / name) == 0, name, " not emptied by clear record");

    Bytes block = readBlock(port);
    lines = readLines(dir / "wire.log");
    // A block read logs one RX line for the 'R', then 512 / 32 = 16 TX lines, 17 in all.
    CHECK(lines.size() == 17 && lines[0] == "RX 52", "a block read logged ", lines.size(),
          " lines, expected \"RX 52\" and 16 lines of 32 bytes");
    Bytes logged;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string direction, byte;
        words >> direction;
        CHECK(direction == "TX", "line ", i + 1, " of wire.log: \"", lines[i], "\"");
        int count = 0;
        while (words >> byte) {
            // Each byte after the direction is parsed as hex and collected, so the logged bytes
            // can be compared with the block received.
            logged.push_back(std::uint8_t(std::stoi(byte, nullptr, 16)));
            ++count;
        }
        CHECK(count == 32, "line ", i + 1, " of wire.log holds ", count, " bytes");
    }
    CHECK(logged == block, "wire.log bytes differ from the block received");
    CHECK(readFile(dir / "tx.bin") == block, "tx.bin differs from the block received");

    // While silent, bytes are still recorded.
    sim.ok("fault silent");
    port.send({'U'});
    CHECK(waitFor([&] {
              // rx.bin still holds the 'R' of the block read since the clear, now followed by the
              // 'U' sent while silent.
              return readFile(dir / "rx.bin") == (Bytes{'R', 'U'});
          }),
          "a byte received while silent is missing from rx.bin");
    CHECK(readLines(dir / "wire.log").back() == "RX 55", "wire.log lacks the last byte");
}

void testPacing()
{
    // One character is 86.805 us on the line; the simulator's record says when each byte was due.
    constexpr long long Char = 10'000'000'000LL / 115200;
    // 'S', 512 bytes and 'U' in one write: the 'W' can come only after all of them have
    // crossed the line.
    const Bytes writeThenHandshake = Bytes{'S'} + pattern(5) + Bytes{'U'};
    {
        TempDir record;
        // Without --fast the line is paced, and the checks below measure that pace in whole
        // characters.
        Sim sim({"--record", record});
        Port port(sim.pts());
        Timeline read = timed(sim, record, [&] { readBlock(port); });
        // The last block byte is due 512 characters after the 'R' arrived. In integer microseconds
        // that is 512 * 86805 / 1000 = 44444 up to 513 * 86805 / 1000 = 44530.
        CHECK(read.replyUs() >= 512 * Char / 1000 && read.replyUs() <= 513 * Char / 1000,
              "a 512-byte block was due ", read.replyUs(), " us after its 'R' at line rate, ",
              "expected 44444");
        Timeline write = timed(sim, record, [&] {
            port.exchange(writeThenHandshake, {'W'}, "handshake after a write");
        });
        // 514 bytes one character apart span 513 characters from the first arrival to the last.
        const long long arrived = write.edge(true, false).last - write.edge(true, true).first;
        CHECK(write.count(true) == 514 && arrived >= 513 * Char, "514 bytes crossed the line in ",
              arrived / 1000, " us at line rate, expected at least 44531");
        // The 'W' must be due exactly one character after its 'U': Char / 1000 = 86 us.
        CHECK(write.answerUs() == Char / 1000, "the 'W' was due ", write.answerUs(),
              " us after its 'U', expected one character time: a client waits only 10 ms");
    }
    {
        TempDir record;
        // With --fast, both a block and a reply after a write are due within 1 ms.
        Sim sim({"--fast", "--record", record});
        Port port(sim.pts());
        Timeline read = timed(sim, record, [&] { readBlock(port); });
        CHECK(read.replyUs() < 1000, "a 512-byte block was due ", read.replyUs(),
              " us after its 'R' with --fast");
        Timeline write = timed(sim, record, [&] {
            port.exchange(writeThenHandshake, {'W'}, "handshake after a write");
        });
        CHECK(write.answerUs() < 1000, "the 'W' after a write was due ", write.answerUs(),
              " us after its 'U' with --fast");
    }
}

void testLink()
{
    TempDir com;
    const std::string link = com / "COM5";
    // A stale link to a missing target must be replaced when the simulator starts.
    CHECK(symlink("/nonexistent", link.c_str()) == 0, "cannot make a stale link");
    // Empty when the link is gone, so a comparison with the pts path fails then.
    auto target = [&] { return fs::is_symlink(link) ? fs::read_symlink(link).string() : ""; };

    {
        Sim sim({"--fast", "--com-dir", com, "--com-name", "COM5"});
        CHECK(target() == sim.pts(), "COM5 points to \"", target(), "\", not ", sim.pts());
        Port port(link);
        port.exchange({'U'}, {'W'}, "handshake through the link");
        // Each way of ending — quit, SIGTERM and end of input — must exit with status 0 and remove
        // the link.
        sim.ok("quit");
        CHECK(sim.waitExit(3000) == 0, "quit: exit status not 0");
        CHECK(!fs::is_symlink(link), "the link outlived quit");
    }
    {
        Sim sim({"--fast", "--com-dir", com, "--com-name", "COM5"});
        CHECK(target() == sim.pts(), "link not made on the second start");
        kill(sim.pid(), SIGTERM);
        CHECK(sim.waitExit(3000) == 0, "SIGTERM: exit status not 0");
        CHECK(!fs::is_symlink(link), "the link outlived SIGTERM");
    }
    {
        Sim sim({"--fast", "--com-dir", com, "--com-name", "COM5"});
        sim.closeInput();
        CHECK(sim.waitExit(3000) == 0, "end of input: exit status not 0");
        CHECK(!fs::is_symlink(link), "the link outlived the end of input");
    }

    // --help must exit with 0 and name every option and control command listed below.
    auto [status, text] = runToEnd({"--help"});
    CHECK(status == 0, "--help exit status ", status);
    for (const char *word :
         {"--com-dir",   "--com-name",       "--state-dir",   "--recordings",
          "--record",    "--fast",           "fault none",    "fault silent",
          "fault late",  "fault short",      "fault garbage", "fault ffonly",
          "fault uonly", "fault stop-after", "fault corrupt", "fault hangup-after",
          "hangup",      "reopen",           "measure auto",  "get block",
          "set block",   "clear record",     "stats",         "quit"})
        CHECK(text.find(word) != std::string::npos, "--help does not mention ", word);
    for (const char *word : {"fault garbage-once", "fault split ", "fault split-once",
                             "fault tail ", "fault tail-once", "queued=", "held="})
        CHECK(text.find(word) != std::string::npos, "--help does not mention ", word);
    // An unknown option must give exit status 2.
    CHECK(runToEnd({"--no-such-option"}).first == 2, "an unknown option is not refused");
}

void testFaults()
{
    TempDir recordings;
    TempDir record;
    Sim sim({"--fast", "--recordings", recordings, "--record", record});
    Port port(sim.pts());
    // Bytes that could be taken for a reply ('U', 'T', 'W', 'V', 0xFF); junk must never contain
    // them.
    const Bytes forbidden = {0x55, 0x54, 0x57, 0x56, 0xFF};

    // silent: nothing is answered or stored, but every byte is still received.
    sim.ok("fault silent");
    long rx = sim.stat("rx");
    port.send(Bytes{'U', 'R', 0x10, 'S'} + pattern(6));
    Bytes quiet = port.receiveFor(300);
    CHECK(quiet.empty(), "a silent unit sent ", hex(quiet));
    // 'U', 'R', 0x10 and 'S' plus the 512-byte pattern make 516 bytes, all counted though none is
    // answered.
    CHECK(sim.stat("rx") == rx + 516, "bytes received while silent were not counted");
    CHECK(sim.stat("writes") == 0, "a silent unit stored a write");
    sim.ok("fault none");
    port.exchange({'U'}, {'W'}, "handshake after fault none");

    // late: the reply starts the given time after the request.
    sim.ok("fault late 300");
    Timeline late = timed(sim, record, [&] { port.exchange({'U'}, {'W'}, "late 300"); });
    // The 'W' must be due at least 300 ms and less than 301 ms after its 'U'.
    CHECK(late.answerUs() >= 300000 && late.answerUs() < 301000, "late 300: the 'W' was due ",
          late.answerUs(), " us after its 'U'");
    sim.ok("fault none");

    // garbage: junk that nobody waits for comes first.
    sim.ok("fault garbage 4");
    port.send({'U'});
    // Four junk bytes, then the 'W'.
    Bytes junk = port.receive(5, 1000);
    CHECK(junk.size() == 5 && junk[4] == 'W', "garbage 4: got ", hex(junk));
    for (int i = 0; i < 4; ++i)
        CHECK(std::find(forbidden.begin(), forbidden.end(), junk[i]) == forbidden.end(),
              "garbage byte ", hex({junk[i]}), " could pass for a reply");
    port.send({'R'});
    Bytes block = port.receive(516, 1000);
    // Four junk bytes ahead of the block make 516, with the factory head starting at offset 4.
    CHECK(block.size() == 516 && Bytes(block.begin() + 4, block.begin() + 54) == FactoryHead,
          "garbage 4 before a block: got ", hex(block));
    sim.ok("fault none");

    // short: the block and the measurement are cut, single-byte replies are not.
    sim.ok("fault short 5");
    port.send({'R'});
    Bytes cut = port.receive(512, 500);
    // Only the first 5 block bytes come; receive() waits the full 500 ms for more.
    CHECK(cut == Bytes(FactoryHead.begin(), FactoryHead.begin() + 5), "short 5 on 'R': got ",
          hex(cut));
    port.send({0x10});
    cut = port.receive(12, 500);
    CHECK(cut.size() == 5, "short 5 on a measurement: got ", cut.size(), " bytes");
    sim.ok("fault short 0");
    port.send({'R'});
    cut = port.receive(512, 300);
    // short 0 sends no block at all, yet a single-byte reply such as 'W' is not cut.
    CHECK(cut.empty(), "short 0 on 'R': got ", hex(cut));
    port.exchange({'U'}, {'W'}, "handshake with short 0");
    sim.ok("fault none");

    // ffonly: blocks are acknowledged with 0xFF alone; the upload still completes.
    sim.ok("fault ffonly");
    openUpload(port, 0x70, {1});
    port.send(pattern(7));
    // Two bytes are asked for, but only the 0xFF may arrive within 500 ms.
    Bytes ack = port.receive(2, 500);
    CHECK(ack == Bytes{0xFF}, "ffonly: block acknowledged with ", hex(ack));
    sim.waitStat("uploads", 1);
    checkWav(recordings.path() / "SIREN.wav", pattern(7));
    sim.ok("fault none");

    // uonly: blocks are acknowledged with 'U' alone.
    sim.ok("fault uonly");
    openUpload(port, 0x70, {1});
    port.send(pattern(8));
    ack = port.receive(2, 500);
    CHECK(ack == Bytes{0x55}, "uonly: block acknowledged with ", hex(ack));
    sim.waitStat("uploads", 2);
    sim.ok("fault none");

    // corrupt: only the first read after a write is spoiled; the stored block is intact.
    sim.ok("fault corrupt 3");
    Bytes written = pattern(8);
    writeBlock(sim, port, written);
    Bytes spoiled = readBlock(port);
    for (std::size_t i = 0; i < 512; ++i) {
        // Offsets 100..102 come XORed with 0x5A on the first read after the write only.
        bool changed = i >= 100 && i < 103;
        std::uint8_t expected = changed ? std::uint8_t(written[i] ^ 0x5A) : written[i];
        CHECK(spoiled[i] == expected, "corrupt 3: offset ", i, " is ", int(spoiled[i]),
              ", expected ", int(expected));
    }
    CHECK(readBlock(port) == written, "corrupt 3: the second read is spoiled too");
    CHECK(sim.command("get block") == "ok " + toHex(written), "corrupt 3 changed the store");
    sim.ok("fault none");

    // garbage-once: junk ahead of one reply, of any kind.
    sim.ok("fault garbage-once 3");
    port.send({'U'});
    junk = port.receive(4, 1000);
    // find_first_of returning begin() + 3 means none of the three junk bytes is a forbidden one.
    CHECK(junk.size() == 4 && junk[3] == 'W' &&
              std::find_first_of(junk.begin(), junk.begin() + 3, forbidden.begin(),
                                 forbidden.end()) == junk.begin() + 3,
          "garbage-once 3: got ", hex(junk));
    port.exchange({'U'}, {'W'}, "the handshake after garbage-once");

    // split-once: the head at once, the rest after the gap; the record and the counts hold
    // only what has gone out. The next reply is whole.
    sim.ok("clear record");
    sim.ok("fault split-once 5 1500");
    port.send({'R'});
    Bytes head = port.receive(5, 1000);
    CHECK(head == Bytes(written.begin(), written.begin() + 5), "split-once 5: head ", hex(head));
    // 512 - 5 = 507 bytes are still queued, and tx.bin holds only the head already sent.
    CHECK(sim.stat("queued") == 507 && readFile(record.path() / "tx.bin") == head,
          "split-once 5: the rest went out with the head, or the record has it early");
    Bytes rest = port.receive(507, 4000);
    // The gap is read from the simulator's own times.log, so a slow test machine cannot shorten
    // it.
    const long gap = Timeline(record.path()).longestTxGapUs();
    CHECK(head + rest == written && gap >= 1500000, "split-once 5 1500: rest of ", rest.size(),
          " bytes after a gap of ", gap, " us");
    CHECK(readFile(record.path() / "tx.bin") == written, "split-once: tx.bin differs");
    port.send({'R'});
    CHECK(port.receive(512, 1000) == written, "split-once split the second read as well");

    // split: every measurement, each after the gap.
    sim.ok("measure 1 2 3 4 5 6");
    const Bytes values = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};
    sim.ok("fault split 6 200");
    // Two rounds show that split applies to every measurement, not just the first.
    for (int i = 0; i < 2; ++i) {
        Timeline split = timed(sim, record, [&] { port.exchange({0x10}, values, "split 6 200"); });
        CHECK(split.longestTxGapUs() >= 200000, "split 6 200: measurement ", i + 1,
              " had a gap of ", split.longestTxGapUs(), " us");
    }
    sim.ok("fault none");

    // tail: a reply's tail comes glued ahead of the next reply of any kind, even after fault
    // none; tail-once spoils one reply and, with its tail, the one after it.
    auto part = [&](std::size_t from, std::size_t to) {
        return Bytes(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(to));
    };
    sim.ok("fault tail 4");
    port.send({0x10});
    Bytes first = port.receiveFor(300);
    // Only the first 4 bytes arrive; the other 8 are held.
    CHECK(first == part(0, 4) && sim.stat("held") == 8, "tail 4: got ", hex(first));
    // The 8 held bytes come first, then the head of the new reply, whose last 8 are held again.
    port.exchange({0x10}, part(4, 12) + part(0, 4), "tail 4: the second measurement");
    sim.ok("fault none");
    // After "fault none" the held 8 still come ahead of the 'W'.
    port.exchange({'U'}, part(4, 12) + Bytes{'W'}, "tail 4: the handshake after fault none");
    port.exchange({'U'}, {'W'}, "the handshake once the held bytes have gone");
    sim.ok("fault tail-once 10");
    port.exchange({0x10}, part(0, 10), "tail-once 10: the first measurement");
    // The 2 bytes held from the first reply come ahead of a whole second reply.
    port.exchange({0x10}, part(10, 12) + values, "tail-once 10: the second measurement");
    port.exchange({0x10}, values, "tail-once 10: the third measurement");
    CHECK(sim.stat("held") == 0 && sim.stat("queued") == 0, "bytes left over after tail-once");
}

void testStopAfter()
{
    TempDir recordings;
    Sim sim({"--fast", "--recordings", recordings});
    Port port(sim.pts());

    // Only the first block is acknowledged; afterwards the unit says nothing.
    sim.ok("fault stop-after 1");
    openUpload(port, 0x70, {3});
    sendBlocks(port, {pattern(50)});
    port.send(pattern(51));
    Bytes none = port.receiveFor(300);
    CHECK(none.empty(), "block 2 was acknowledged after stop-after 1: ", hex(none));
    port.send(pattern(52));
    none = port.receiveFor(1300);
    // 1300 ms passes the silence timeout, after which the unit answers commands again.
    CHECK(none.empty(), "the unit spoke after stop-after 1: ", hex(none));
    port.exchange({'U'}, {'W'}, "handshake after the abandoned upload");
    CHECK(!fs::exists(recordings.path() / "SIREN.wav"), "an abandoned upload was saved");
    CHECK(sim.stat("uploads") == 0, "an abandoned upload was counted");

    sim.ok("fault none");
    openUpload(port, 0x70, {1});
    sendBlocks(port, {pattern(53)});
    sim.waitStat("uploads", 1);
    checkWav(recordings.path() / "SIREN.wav", pattern(53));
}

void testHangup()
{
    TempDir com;
    TempDir recordings;
    const std::string link = com / "COM5";
    Sim sim({"--fast", "--com-dir", com, "--com-name", "COM5", "--recordings", recordings});
    {
        Port port(sim.pts());
        port.exchange({'U'}, {'W'}, "handshake");
        sim.ok("hangup");
        // "hangup" closes the master, so the client's side must report the drop.
        CHECK(port.dropped(1000), "the client did not see the hang-up");
        // Control still answers after the hang-up, and rx counts the one 'U' received.
        CHECK(sim.stat("rx") == 1, "control does not answer after a hang-up");
    }

    std::string reply = sim.command("reopen");
    CHECK(reply.rfind("ok /dev/pts/", 0) == 0, "reopen answered \"", reply, "\"");
    // The new pts path follows "ok ", and the COM5 link must point to it.
    const std::string pts = reply.substr(3);
    CHECK(fs::read_symlink(link).string() == pts, "the link was not moved to ", pts);
    {
        Port port(link);
        port.exchange({'U'}, {'W'}, "handshake on the reopened line");

        // The line drops on receipt of block 1, so the upload is neither counted nor saved.
        sim.ok("fault hangup-after 1");
        openUpload(port, 0x70, {2});
        port.send(pattern(60));
        CHECK(port.dropped(1000), "no hang-up on receiving block 1");
    }
    CHECK(sim.stat("uploads") == 0, "the upload cut by the hang-up was counted");
    CHECK(!fs::exists(recordings.path() / "SIREN.wav"), "the upload cut by the hang-up was saved");

    sim.ok("fault none");
    reply = sim.command("reopen");
    CHECK(reply.rfind("ok /dev/pts/", 0) == 0, "second reopen answered \"", reply, "\"");
    // The new line is opened by its pts path rather than through the link.
    Port port(reply.substr(3));
    port.exchange({'U'}, {'W'}, "handshake after the second reopen");
}

// Adapters: replies reach the client in packets at the chips' pace, the system tree describes
// the adapter for as long as the line is up, and the faults that shift or misstore a block.
void testAdapter()
{
    // Delivery of a one-byte reply: within a frame with no adapter or a 1 ms timer; behind a
    // 16 ms timer it waits for the timer's next tick, wherever that stands.
    // Each answer: how long after its request it was due, and when, on the simulator's clock.
    // The pauses between requests put them at every phase of a 16 ms timer.
    struct Answer {
        // Microseconds from the last request byte to the last answer byte.
        long us;
        // Due time of the last answer byte, in nanoseconds on the simulator's clock.
        long long due;
    };
    auto answers = [](Sim &sim, const TempDir &record, Port &port) {
        std::vector<Answer> all;
        for (int i = 0; i < 24; ++i) {
            const Timeline t = timed(
                sim, record, [&] { port.exchange({'U'}, {'W'}, "handshake through the adapter"); });
            all.push_back({t.answerUs(), t.edge(false, false).last});
            // The pause is 1 + (i * 7) % 16 ms: 1, 8, 15, 6, and so on. Since 7 and 16 share no
            // factor, 16 rounds cover every pause from 1 to 16 ms.
            sleepMs(1 + i * 7 % 16);
        }
        return all;
    };
    auto slowest = [](const std::vector<Answer> &all) {
        long most = 0;
        for (const Answer &a : all)
            most = std::max(most, a.us);
        return most;
    };
    {
        TempDir sys;
        TempDir record;
        Sim sim({"--fast", "--adapter", "ftdi16", "--sys-root", sys, "--record", record});
        // sim.pts() minus the 9-character "/dev/pts/" leaves N, whose entry lies under
        // class/tty/pts!N/device of the system root.
        const fs::path entry =
            sys.path() / "class" / "tty" / ("pts!" + sim.pts().substr(9)) / "device";
        CHECK(fs::read_symlink(entry / "driver").filename() == "ftdi_sio",
              "ftdi16: the driver link is missing or wrong under ", entry);
        std::ifstream timer(entry / "latency_timer");
        int latency = 0;
        timer >> latency;
        // latency_timer must read 16.
        CHECK(latency == 16, "ftdi16: latency_timer reads ", latency);
        Port port(sim.pts());
        const std::vector<Answer> all = answers(sim, record, port);
        // Every answer must be due within 17 ms of its request.
        CHECK(slowest(all) <= 17000, "ftdi16: the slowest answer was due ", slowest(all),
              " us after its request, expected up to 17 ms");
        // The timer runs on its own: every answer goes at a tick of the same 16 ms timer,
        // wherever its request fell.
        for (const Answer &a : all)
            CHECK((a.due - all.front().due) % (16 * 1000 * 1000) == 0, "ftdi16: an answer was due ",
                  (a.due - all.front().due) / 1000,
                  " us after the first, off the 16 ms timer's ticks");
        // A block: eight full packets go as they fill, the last part-filled one at a tick.
        Timeline block = timed(sim, record, [&] { readBlock(port); });
        // A whole block must also be due within 17 ms of its 'R'.
        CHECK(block.replyUs() <= 17000, "ftdi16: a block was due ", block.replyUs(),
              " us after its 'R'");
        std::string reopened = sim.command("reopen");
        CHECK(!fs::exists(entry), "reopen left the old line's entry under ", sys.path());
        // The reopen reply is "ok /dev/pts/N", so skipping 12 characters leaves N.
        CHECK(fs::exists(sys.path() / "class" / "tty" / ("pts!" + reopened.substr(12)) / "device" /
                         "latency_timer"),
              "reopen did not describe the new line");
    }
    {
        TempDir record;
        Sim sim({"--fast", "--adapter", "ch340", "--record", record});
        Port port(sim.pts());
        const long most = slowest(answers(sim, record, port));
        // Bound: 1000 + 3 * 87 = 1261 us.
        CHECK(most <= 1000 + 3 * 87, "ch340: the slowest answer was due ", most,
              " us after its request, expected its idle time and a frame");
    }

    TempDir record;
    Sim sim({"--fast", "--record", record});
    Port port(sim.pts());
    // shift-once: the junk and the reply's head fill exactly its length; the rest follows
    // after the gap.
    Bytes unit = readBlock(port);
    sim.ok("fault shift-once 5 40");
    Bytes first, rest;
    Timeline shifted = timed(sim, record, [&] {
        port.send({'R'});
        first = port.receive(512, 1000);
        rest = port.receive(5, 500);
    });
    // Five junk bytes and the block's first 507 fill the first 512; the last 5 follow.
    CHECK(first.size() == 512 &&
              Bytes(first.begin() + 5, first.end()) == Bytes(unit.begin(), unit.begin() + 507),
          "shift-once 5 40: the first 512 bytes are not 5 junk and the block's head");
    CHECK(rest == Bytes(unit.begin() + 507, unit.end()), "shift-once 5 40: the tail is ",
          hex(rest));
    // The last TX run holds the 5 tail bytes and starts at least 40 ms after the run before it.
    CHECK(shifted.longestTxGapUs() >= 40000 && shifted.edge(false, false).count == 5,
          "shift-once 5 40: the tail was due ", shifted.longestTxGapUs(),
          " us after the 512 bytes before it");
    CHECK(readBlock(port) == unit, "shift-once: the reply after it is shifted too");
    // A shift of 0 bytes must be refused.
    CHECK(sim.command("fault shift-once 0 1").rfind("error", 0) == 0, "shift-once 0 was accepted");

    // misstore: what the unit keeps is not what it was sent, and every read shows it.
    sim.ok("fault misstore 2");
    Bytes written = pattern(9);
    writeBlock(sim, port, written);
    Bytes kept = written;
    // Offsets 100 and 101 are stored XORed with 0x5A, and every later read and "get block" must
    // show that.
    kept[100] ^= 0x5A;
    kept[101] ^= 0x5A;
    CHECK(readBlock(port) == kept && readBlock(port) == kept, "misstore 2: reads differ from ",
          "the block with offsets 100-101 changed");
    CHECK(sim.command("get block") == "ok " + toHex(kept), "misstore 2: the store is not changed");
    sim.ok("fault none");
}

struct Group {
    // The name given on the command line to run this group alone.
    const char *name;
    void (*run)();
};

const Group GroupNames[] = {
    {"handshake", testHandshake}, {"settings", testSettings},    {"state", testState},
    {"measure", testMeasure},     {"upload", testUpload},        {"stall", testStall},
    {"record", testRecord},       {"pacing", testPacing},        {"link", testLink},
    {"faults", testFaults},       {"stop-after", testStopAfter}, {"hangup", testHangup},
    {"adapter", testAdapter},
};

} // namespace

int main(int argc, char **argv)
{
    // Wrong argument counts give usage and status 2.
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sim_selftest <tarvik2-sim> [group]\n");
        return 2;
    }
    g_simPath = argv[1];
    const std::string only = argc == 3 ? argv[2] : "";
    // With SIGPIPE ignored, a write to a simulator that has exited fails with an error that a
    // CHECK reports, instead of killing the test.
    signal(SIGPIPE, SIG_IGN);

    int ran = 0;
    int failed = 0;
    for (const Group &group : GroupNames) {
        if (!only.empty() && only != group.name)
            continue;
        ++ran;
        auto start = Clock::now();
        // Each group's failure is caught here, so the groups after it still run.
        try {
            group.run();
            std::printf("PASS %s (%ld ms)\n", group.name, msSince(start));
        } catch (const std::exception &e) {
            ++failed;
            std::printf("FAIL %s: %s\n", group.name, e.what());
        }
        // Flushed after each group so results show at once even through a pipe.
        std::fflush(stdout);
    }
    // No group ran only when the given name matches none in the table.
    if (ran == 0) {
        std::fprintf(stderr, "no group named %s\n", only.c_str());
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
