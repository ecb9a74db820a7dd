// The files the tour writes: the JSON, the recordings, the pictures and the
// blessed screens. Each is written as a new file beside its name and renamed
// over it once whole, so that a link planted at the name (in a shared
// directory, say) is replaced, never followed, and a failed write (a full
// disk) leaves neither an empty file nor half of one behind.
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

bool open_output(Output_file &out, const std::string &path)
{
    out.path = path;
    out.temp = path + ".XXXXXX";
    std::vector<char> name(out.temp.begin(), out.temp.end());
    name.push_back('\0');
    // closed on exec: the programs the tour runs never hold it
    int fd = mkostemp(name.data(), O_CLOEXEC);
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
    bool whole = std::fflush(out.f) == 0 && std::ferror(out.f) == 0 && fsync(fileno(out.f)) == 0;
    int error = errno;
    whole = std::fclose(out.f) == 0 && whole;
    if (error == 0)
        error = errno;
    out.f = nullptr;
    if (whole && std::rename(out.temp.c_str(), out.path.c_str()) == 0)
        return true;
    if (error == 0)
        error = errno;
    unlink(out.temp.c_str());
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
