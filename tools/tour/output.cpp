// The files the tour writes: the JSON, the recordings, the pictures and the
// blessed screens. Each is written as a new file beside its name and renamed
// over it once whole, so that a link planted at the name (in a shared
// directory, say) is replaced, never followed, and a failed write (a full
// disk) leaves neither an empty file nor half of one behind. A name that
// stands for a device or a fifo (/dev/null, a pipe's name) or for the
// tour's own standard output or error (/dev/stdout) is written where it
// leads instead: a file renamed over it would replace the device, or the
// link to where the table goes, and what was written would be lost.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common.h"
#include "tour.h"

namespace tour {

namespace {

// What the kernel's protected links and fifos refuse to open: a name in a
// sticky directory that everyone may write to, made by neither the user nor
// the directory's owner.
bool planted(const std::string &path, const struct stat &name)
{
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat d {};
    if (stat(dir.c_str(), &d) != 0)
        return true;
    bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
    return shared && name.st_uid != geteuid() && name.st_uid != d.st_uid;
}

// True when path is written where it leads, fd then the descriptor to write
// (-1, errno set, when it cannot be opened): standard output or error
// shared, so that what the tour writes there stays in order, or the device
// or fifo opened. False when path gets a new file.
bool written_in_place(const std::string &path, int &fd)
{
    struct stat name {};
    struct stat to {};
    if (lstat(path.c_str(), &name) != 0 || planted(path, name) || stat(path.c_str(), &to) != 0 ||
        S_ISDIR(to.st_mode))
        return false;
    for (int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (fstat(standard, &st) == 0 && st.st_dev == to.st_dev && st.st_ino == to.st_ino) {
            fd = fcntl(standard, F_DUPFD_CLOEXEC, 0);
            return true;
        }
    }
    if (S_ISREG(to.st_mode))
        return false;
    fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return true;
}

}  // namespace

bool open_output(Output_file &out, const std::string &path)
{
    out.path = path;
    int fd = -1;
    if (written_in_place(path, fd)) {
        // no new file: temp stays empty, and nothing is renamed
        out.temp.clear();
        if (fd < 0)
            return false;
        out.f = fdopen(fd, "w");
        if (out.f == nullptr) {
            int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        return true;
    }
    out.temp = path + ".XXXXXX";
    std::vector<char> name(out.temp.begin(), out.temp.end());
    name.push_back('\0');
    // closed on exec: the programs the tour runs never hold it
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    out.temp = name.data();
    // mkstemp makes it private; the file gets what a plain creation would
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out.f = fdopen(fd, "w");
    if (out.f == nullptr) {
        int error = errno;
        close(fd);
        unlink(out.temp.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool close_output(Output_file &out)
{
    if (out.f == nullptr)
        return true;
    bool in_place = out.temp.empty();
    // a write that failed before left its reason in errno, at best; any
    // other reason given is that of a failure here, never one left from a
    // call that had nothing to do with the file (a rename refused said
    // "Inappropriate ioctl for device")
    int earlier = std::ferror(out.f) != 0 ? errno : 0;
    errno = 0;
    // what is written where the name leads is not synced: fsync fails on a
    // device or a fifo
    bool whole = std::fflush(out.f) == 0 && std::ferror(out.f) == 0 &&
                 (in_place || fsync(fileno(out.f)) == 0);
    int error = errno;
    if (std::fclose(out.f) != 0 && whole) {
        whole = false;
        error = errno;
    }
    out.f = nullptr;
    if (whole && (in_place || std::rename(out.temp.c_str(), out.path.c_str()) == 0))
        return true;
    if (whole)
        error = errno;
    if (!in_place)
        unlink(out.temp.c_str());
    if (error == 0)
        error = earlier != 0 ? earlier : EIO;
    errno = error;
    return false;
}

void write_output(const std::string &path, const std::string &text)
{
    Output_file out;
    if (!open_output(out, path))
        die("%s:", path.c_str());
    std::fwrite(text.data(), 1, text.size(), out.f);
    if (!close_output(out))
        die("%s:", path.c_str());
}

}  // namespace tour
