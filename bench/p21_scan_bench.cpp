// Scanner throughput on a generated 100 MB exchange file, plain and gzip-compressed, against zlib's own inflate.
// Usage: p21_scan_bench [megabytes]   (the files live in a temporary directory removed at the end)
//        p21_scan_bench --file PATH    (scans one existing file once, e.g. a real part, or under perf)
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gzip_bytes.h"
#include "vorn/core/VornMessage.h"
#include "vorn/io/VornGzipStreams.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornP21Scanner.h"

namespace {

// Instances shaped like those of real B-rep files: mostly points, directions and placements,
// with references, enumerations, strings and the odd encoded character.
std::string generate(size_t bytes) {
    // The header ends with DATA; so the instances can follow directly.
    std::string out = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\n"
                      "FILE_NAME('bench.stp','2026-12-13T00:00:00',(''),(''),'','','');\n"
                      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";
    // The loop may overshoot by one record and the trailer follows; the extra 256 bytes cover both
    // without a reallocation.
    out.reserve(bytes + 256);
    char line[512];
    unsigned seed = 12345;
    // A fixed seed makes each run generate the same coordinates. Unsigned wraparound is part of
    // the generator; the top 24 bits are scaled to [-200, 200), so seed >> 8 = 0 gives -200 and
    // 2^23 gives 0.
    auto coord = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (double(seed >> 8) / double(1u << 24) - 0.5) * 400.0;
    };
    // The remainder by 8 picks the record, and the backward offsets rely on that order: 20 refers
    // to point 16 and direction 19, 21 to point 16, and 22 to points 16 to 18 and vertex 21.
    // Reordering the cases changes what the references name.
    for (uint32_t id = 10; out.size() < bytes; ++id) {
        int n = 0;
        switch (id % 8) {
        case 0: case 1: case 2:
            n = snprintf(line, sizeof line, "#%u=CARTESIAN_POINT('',(%.12g,%.12g,%.12g));\n", id, coord(), coord(),
                         coord());
            break;
        case 3:
            n = snprintf(line, sizeof line, "#%u=DIRECTION('',(0.,0.,1.));\n", id);
            break;
        case 4:
            n = snprintf(line, sizeof line, "#%u=AXIS2_PLACEMENT_3D('',#%u,#%u,#%u);\n", id, id - 4, id - 1, id - 1);
            break;
        case 5:
            n = snprintf(line, sizeof line, "#%u=VERTEX_POINT('',#%u);\n", id, id - 5);
            break;
        case 6:
            n = snprintf(line, sizeof line,
                         "#%u=B_SPLINE_CURVE_WITH_KNOTS('',3,(#%u,#%u,#%u,#%u),.UNSPECIFIED.,.F.,.F.,(4,4),"
                         "(0.,1.),.UNSPECIFIED.);\n",
                         id, id - 6, id - 5, id - 4, id - 1);
            break;
        default:
            n = snprintf(line, sizeof line, "#%u=ADVANCED_FACE('Face \\X2\\00E9\\X0\\ %u',(#%u),#%u,.T.);\n", id,
                         id, id - 3, id - 2);
            break;
        }
        // snprintf returns the length it wanted to write, so this holds only while each record
        // fits in the 512-byte line.
        out.append(line, size_t(n));
    }
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The stream is read to its end and stays the caller's to close, so each timing needs a new one.
// The end token is not counted.
uint64_t scanAll(VornInputStream* stream) {
    VornP21Scanner scanner;
    scanner.setInput(stream);
    uint64_t tokens = 0;
    while (scanner.next() != P21_EOF) ++tokens;
    return tokens;
}

// Time spent blocked, as in waiting for the disk, is not included, nor is work done on other
// threads.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Best of `runs` timings of f, in seconds of this thread's processor time (the wall clock of a
// shared machine says more about its other users than about the scanner).
template <class F>
double best(int runs, F f) {
    // Larger than a real timing, so the first run replaces it. The minimum is kept because
    // interference only adds time.
    double fastest = 1e30;
    for (int i = 0; i < runs; ++i) {
        double t0 = threadSeconds();
        f();
        fastest = std::min(fastest, threadSeconds() - t0);
    }
    return fastest;
}

// zlib's own inflate of the file, 4096 compressed bytes at a time into a 4096-byte buffer.
uint64_t inflateOnly(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    // Must come before the first read. The size matches the scans' buffer, so file reading costs
    // about the same in both.
    setvbuf(f, nullptr, _IOFBF, 256 * 1024);
    z_stream z = {};
    // 31 is 15 + 16: a 32 KiB window, with the gzip header and trailer expected instead of zlib's.
    inflateInit2(&z, 31);
    unsigned char in[4096], out[4096];
    uint64_t produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Refill only once the input is used up: inflate can also return because the output buffer
        // is full, with compressed bytes still waiting.
        if (z.avail_in == 0) {
            z.avail_in = static_cast<uInt>(fread(in, 1, sizeof in, f));
            z.next_in = in;
            // A file that ends before the stream does leaves the loop here instead of spinning.
            if (z.avail_in == 0) break;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        // avail_out was reset to 4096 before the call, so 1000 left over means 3096 bytes
        // produced.
        produced += sizeof out - z.avail_out;
    }
    inflateEnd(&z);
    fclose(f);
    return produced;
}

}  // namespace

int scanOneFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", path);
        return 2;
    }
    fseek(f, 0, SEEK_END);
    // Taken at the end of the file, hence the rewind before scanning. Megabytes are decimal
    // throughout, which keeps the MB/s figures comparable.
    double mb = double(ftell(f)) / 1e6;
    rewind(f);
    setvbuf(f, nullptr, _IOFBF, 256 * 1024);  // as the design reader opens its files
    VornInputFile in(f, "bench");
    // Opening and measuring the file stay outside the timing, unlike in the generated runs below.
    double t0 = threadSeconds();
    uint64_t tokens = scanAll(&in);
    double t = threadSeconds() - t0;
    fclose(f);
    printf("%s: %.1f MB, %llu tokens, %.3f s, %.0f MB/s\n", path, mb, static_cast<unsigned long long>(tokens), t,
           mb / t);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--file") return scanOneFile(argv[2]);
    // Takes a path and then a size in megabytes, writes the generated text there and exits without
    // timing anything.
    if (argc > 3 && std::string(argv[1]) == "--write") {
        writeFile(argv[2], generate(size_t(atoi(argv[3])) * 1000000));
        return 0;
    }
    size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 100;
    // The process id keeps runs going on at the same time out of each other's directory, which is
    // removed whole at the end.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("p21_scan_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string plainPath = (dir / "bench.stp").string();
    std::string gzipPath = (dir / "bench.stp.gz").string();
    std::string text = generate(megabytes * 1000000);
    writeFile(plainPath, text);
    writeFile(gzipPath, gzip_bytes(text));
    // Must be read before the text is cleared, since size() is 0 afterwards.
    double mb = double(text.size()) / 1e6;
    text.clear();
    // clear() alone keeps the capacity; this asks for the memory back before the timings start.
    text.shrink_to_fit();

    uint64_t tokens = 0;
    // Each run opens the file again to start from its first byte, so opening and closing are timed
    // too. tokens keeps the last run's count.
    double plain = best(5, [&] {
        FILE* f = fopen(plainPath.c_str(), "rb");
        setvbuf(f, nullptr, _IOFBF, 256 * 1024);
        VornInputFile in(f, "bench");
        tokens = scanAll(&in);
        fclose(f);
    });
    double inflated = best(5, [&] { inflateOnly(gzipPath); });
    double gz = best(5, [&] {
        FILE* f = fopen(gzipPath.c_str(), "rb");
        setvbuf(f, nullptr, _IOFBF, 256 * 1024);
        VornInputFile file(f, "bench");
        // Layered on the plain file stream, so the scanner pulls decompressed bytes through both.
        VornInputGzipStream in(&file);
        scanAll(&in);
        fclose(f);
    });
    std::filesystem::remove_all(dir);

    printf("input            %.1f MB, %llu tokens\n", mb, static_cast<unsigned long long>(tokens));
    printf("scan plain       %.3f s  %.0f MB/s  (target >= 300 MB/s)\n", plain, mb / plain);
    printf("zlib inflate     %.3f s\n", inflated);
    // A ratio of 1 means decompressing while scanning costs the same as the two done separately:
    // 0.77 s against 0.40 + 0.30 s prints 1.10.
    printf("scan gzip        %.3f s  (inflate + plain scan = %.3f s, ratio %.2f)\n", gz, inflated + plain,
           gz / (inflated + plain));
    // Only the plain scan decides the exit status: 100 MB must take at most about 0.333 s,
    // otherwise the program returns 1.
    return plain <= mb / 300.0 ? 0 : 1;
}
