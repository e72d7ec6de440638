// How the end-to-end helpers watch the program under test from outside, through /proc and
// sock_diag: whether it sleeps in poll(), what waits on its sockets, how often it went to sleep.
// Linux only; each helper passes the program's process id and its own sock_diag socket.
#pragma once

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace program_watch {

inline std::string ProcFile(pid_t pid, const std::string& name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// How often the program's threads gave up the processor to wait: once before each wake-up.
inline unsigned long Wakeups(pid_t pid)
{
    unsigned long total = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (!tasks)
        return 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string status = ProcFile(pid, std::string("task/") + entry->d_name + "/status");
        const auto at = status.find("\nvoluntary_ctxt_switches:");
        if (at != std::string::npos)
            total += std::stoul(status.substr(at + 26));
    }
    closedir(tasks);
    return total;
}

// Asleep in poll(), where the program waits for its display server (or a held-back jump's
// time-out); /proc names the system call only while the process sleeps in one.
inline bool Asleep(pid_t pid)
{
    std::istringstream call(ProcFile(pid, "syscall"));
    std::string number;
    call >> number;
    return number == "7" || number == "271"; // poll, ppoll
}

// The Unix socket INODE's unread bytes and the inode of its other end (0 when none);
// false when Linux does not know it (closed meanwhile).
inline bool SocketQueue(int diag, unsigned inode, unsigned& unread, unsigned& peer)
{
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0u;
    message.request.udiag_ino = inode;
    message.request.udiag_show = UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0u; // any
    if (send(diag, &message, sizeof message, 0) < 0)
        return false;
    alignas(nlmsghdr) char answer[4096];
    const ssize_t length = recv(diag, answer, sizeof answer, 0);
    const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (length <= 0 || !NLMSG_OK(header, static_cast<unsigned>(length)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        return false;
    const unix_diag_msg* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
    bool queueKnown = false;
    peer = 0;
    for (const rtattr* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == UNIX_DIAG_RQLEN) {
            unread = static_cast<const unix_diag_rqlen*>(RTA_DATA(attribute))->udiag_rqueue;
            queueKnown = true;
        } else if (attribute->rta_type == UNIX_DIAG_PEER) {
            peer = *static_cast<const unsigned*>(RTA_DATA(attribute));
        }
    }
    return queueKnown;
}

// Bytes that wait on the program's sockets: `toProgram` on its own ends, for it to read;
// `fromProgram` on the other ends, written by it and not yet read by the server.
inline void Backlog(int diag, pid_t pid, unsigned long& toProgram, unsigned long& fromProgram)
{
    toProgram = fromProgram = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (!fds)
        return;
    while (const dirent* entry = readdir(fds)) {
        char target[64];
        const ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        unsigned inode = 0, unread = 0, peer = 0, back = 0;
        if (length <= 0)
            continue;
        target[length] = 0;
        if (std::sscanf(target, "socket:[%u]", &inode) != 1 || !SocketQueue(diag, inode, unread, peer))
            continue;
        toProgram += unread;
        if (peer && SocketQueue(diag, peer, unread, back))
            fromProgram += unread;
    }
    closedir(fds);
}

} // namespace program_watch
