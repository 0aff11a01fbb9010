#include "run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
[[noreturn]] void die(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void move_fd(int from, int to)
{
    if (from != to) {
        dup2(from, to);
        close(from);
    }
}

void nonblock(int fd)
{
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) < 0)
        die("fcntl");
}

// Fill a non-blocking pipe to the brim; the number of bytes it took.
std::size_t fill_up(int fd)
{
    static const std::string filler(65536, 'x');
    std::size_t n = 0;
    for (ssize_t w; (w = write(fd, filler.data(), filler.size())) > 0;)
        n += static_cast<std::size_t>(w);
    if (errno != EAGAIN)
        die("write");
    return n;
}

// Programs of this build start through the emulator that runs the tests, when
// they are built for another machine. qemu-user hands its own environment on
// to the program; the LD_ variables, which the host's loader would act on as
// well, it is given with -E, for the program alone.
const char *const emulator[] = {EMULATOR nullptr};

[[noreturn]] void exec(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    std::vector<char *> args;
    bool emulated = emulator[0] != nullptr && argv[0].rfind(PROGRAMS, 0) == 0;
    for (const char *const *e = emulator; emulated && *e != nullptr; e++)
        args.push_back(const_cast<char *>(*e));
    for (const auto &e : env) {
        if (emulated && e.rfind("LD_", 0) == 0) {
            args.push_back(const_cast<char *>("-E"));
            args.push_back(const_cast<char *>(e.c_str()));
        } else {
            putenv(const_cast<char *>(e.c_str()));
        }
    }
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}
} // namespace

int wait_for(int pid)
{
    int st;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            die("waitpid");
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

Child spawn(const std::vector<std::string> &argv, bool nonblock_child)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
        die("pipe");
    if (nonblock_child) {
        nonblock(in[0]);
        nonblock(out[1]);
    }
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        move_fd(in[0], 0);
        move_fd(out[1], 1);
        exec(argv, {});
    }
    close(in[0]);
    close(out[1]);
    return {pid, in[1], out[0]};
}

bool emulated()
{
    return emulator[0] != nullptr;
}

Result run(const std::vector<std::string> &argv, const Options &opt)
{
    std::signal(SIGPIPE, SIG_IGN); // a child may exit before taking all its input
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        die("pipe");
    // The child's ends are open file descriptions of their own: the flag set
    // on them here is what the child inherits, and the parent's ends keep theirs.
    if (opt.nonblock_in)
        nonblock(in[0]);
    std::size_t filled = 0;
    if (opt.nonblock_out) {
        nonblock(out[1]);
        filled = fill_up(out[1]);
    }
    const bool slow = opt.nonblock_in || opt.nonblock_out;
    const std::size_t piece = slow ? 16384 : 65536;
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        if (opt.stdin_path.empty())
            move_fd(in[0], 0);
        else
            move_fd(open(opt.stdin_path.c_str(), O_RDONLY), 0);
        switch (opt.out) {
        case Out::pipe:
        case Out::broken:
            move_fd(out[1], 1);
            break;
        case Out::full:
            move_fd(open("/dev/full", O_WRONLY), 1);
            break;
        case Out::closed:
            close(1);
            break;
        }
        move_fd(err[1], 2);
        std::signal(SIGPIPE, opt.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (opt.data_limit != 0) {
            rlimit r = {opt.data_limit, opt.data_limit};
            setrlimit(RLIMIT_DATA, &r);
        }
        if (opt.address_limit != 0) {
            rlimit r = {opt.address_limit, opt.address_limit};
            setrlimit(RLIMIT_AS, &r);
        }
        exec(argv, opt.env);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (opt.out == Out::broken) {
        close(out[0]);
        out[0] = -1;
    }
    if (!opt.stdin_path.empty()) {
        close(in[1]);
        in[1] = -1;
    }

    Result r;
    std::size_t sent = 0;
    if (in[1] >= 0 && opt.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    if (in[1] >= 0)
        nonblock(in[1]);
    if (opt.nonblock_out)
        usleep(100000); // let the child start and meet the full pipe
    while (in[1] >= 0 || out[0] >= 0 || err[0] >= 0) {
        pollfd p[3] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        if (p[0].revents) {
            ssize_t n =
                write(in[1], opt.input.data() + sent, std::min(piece, opt.input.size() - sent));
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN) // EPIPE: the child stopped reading
                sent = opt.input.size();
            if (sent == opt.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
        for (int i = 1; i < 3; i++) {
            if (!p[i].revents)
                continue;
            char buf[65536];
            ssize_t n = read(p[i].fd, buf, i == 1 ? piece : sizeof buf);
            if (n > 0) {
                (i == 1 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else {
                close(p[i].fd);
                (i == 1 ? out[0] : err[0]) = -1;
            }
        }
        if (slow)
            usleep(1000);
    }
    r.out.erase(0, filled);
    r.status = wait_for(pid);
    return r;
}
