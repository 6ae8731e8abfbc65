// The gnuplot files of a layer: their paths, and the section's points.
#include "app/cli_gnuplot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/cli_units.h"
#include "app/cli_writer.h"
#include "vorn/geom/VornTransform.h"

std::string cli_gp_path(const std::string& dir, const char* stem, uint32_t index)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04u.txt", stem, index);
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

namespace {

void note_failure(CliWriter& writer, const std::string& name, const std::string& why)
{
    CliWriteReport& report = writer.report;
    ++report.gp_failures;
    // Named one by one up to a few, the rest counted: a full disk fails every layer's files alike.
    if (report.gp_failure_names.size() < CliWriteReport::kNamedGnuplotFailures)
        report.gp_failure_names.push_back(name + ": " + why);
}

// The same file: the run's input is never written over, under its own name or another link to it.
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_input_file(const std::string& path, const std::string& input)
{
    struct stat named {}, read {};
    if (input.empty() || lstat(path.c_str(), &named) != 0)
        return false;
    if (stat(input.c_str(), &read) == 0 && same_inode(named, read))
        return true;
    return lstat(input.c_str(), &read) == 0 && same_inode(named, read);
}

// Opens the file anew for writing; -1 with errno set, or with `why` when it is left as it is.
int open_new(const std::string& path, const std::string& input, std::string& why)
{
    if (is_input_file(path, input)) {
        why = "it is the input file, which is left as it is";
        return -1;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) {
            why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file, which is left as it is";
            return -1;
        }
        // A link in the file's place (or a name another file shares) is replaced: what it leads to is
        // no file of this run's.
        if ((S_ISLNK(st.st_mode) || st.st_nlink > 1) && unlink(path.c_str()) != 0)
            return -1;
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

void CliGnuplotFile::open(CliWriter& writer, const std::string& path)
{
    name = path;
    std::string why;
    errno = 0;
    const int fd = open_new(path, writer.input_path, why);
    if (fd >= 0) {
        fp = fdopen(fd, "w");
        if (!fp) {
            why = std::strerror(errno);
            ::close(fd);
            unlink(path.c_str());
        }
    } else if (why.empty()) {
        why = std::strerror(errno ? errno : EIO);
    }
    if (fp)
        out.reset(new CliOutput(fp));
    else
        note_failure(writer, name, why);
}

void CliGnuplotFile::close(CliWriter& writer)
{
    if (!fp)
        return;
    const bool flushed = out->flush();
    const int write_errno = out->error();
    out.reset();
    errno = 0;
    const bool closed = std::fclose(fp) == 0;
    const int close_errno = errno ? errno : EIO;
    fp = nullptr;
    if (flushed && closed)
        return;
    // Half a file would plot as a whole layer: none is left.
    unlink(name.c_str());
    note_failure(writer, name, std::string(std::strerror(flushed ? close_errno : write_errno)) + " (removed)");
}

void CliGnuplotFiles::open(CliWriter& writer, uint32_t index, uint32_t count)
{
    layer.open(writer, cli_gp_path(writer.gp_dir, "layer", index));
    slice.open(writer, cli_gp_path(writer.gp_dir, "slice", index));
    writer.gp_layer_file = layer.out.get();
    writer.gp_slice_file = slice.out.get();
    cli_say(writer, "  gp_file:: %s: %u/%u\n", slice.name.c_str(), index, count);
}

void CliGnuplotFiles::close(CliWriter& writer)
{
    writer.gp_layer_file = nullptr;
    writer.gp_slice_file = nullptr;
    layer.close(writer);
    slice.close(writer);
}

std::string gnuplot_failure_lines(const CliWriteReport& report)
{
    std::string lines;
    for (const std::string& failure : report.gp_failure_names)
        lines += "Gnuplot file not written whole: " + failure + "\n";
    if (report.gp_failures > report.gp_failure_names.size())
        lines += std::to_string(report.gp_failures - report.gp_failure_names.size()) +
                 " more gnuplot files could not be written whole (" + std::to_string(report.gp_failures) +
                 " in all)\n";
    return lines;
}

void cli_write_slice_points(CliOutput& gp, const VornVec<double>& points, const VornTransform& frame)
{
    for (uint32_t i = 0; i + 1 < points.count(); i += 2) {
        if (points[i] == kCliUnset) {
            gp.put('\n');
            continue;
        }
        const double layer[3] = {points[i], points[i + 1], 0.0};
        double model[3];
        vorn_transform_apply_point(model, &frame, layer);
        gp.general(model[0]);
        gp.put(' ');
        gp.general(model[1]);
        gp.put('\n');
    }
}
