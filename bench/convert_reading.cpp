// convert_reading: converts one index as quillmere-convert does with its defaults (the new file
// synced and renamed over OUTPUT), reading the input the way it is told: into the reader's buffer
// or through views of the file that slide along it. bench/run times the two side by side.
//
//   convert_reading buffered|mapped fixed|comma INPUT OUTPUT
//
// Exit status 0 when the index was converted, 1 when not (the failure on standard error), 2 for
// a wrong command line.
#include <cstdio>
#include <cstring>
#include <quillmere/Conversion.h>
#include <quillmere/Messages.h>
#include <quillmere/Program.h>
#include <string>

namespace {

using namespace quillmere;

// A damaged input keeps nothing; every failure is told on standard error.
class QuietEvents : public ConversionEvents {
public:
    bool keepPartial(std::string_view, unsigned long long, const Reason&, bool) override {
        return false;
    }
    void failed(Failure failure, std::string_view file, const Reason& reason) override {
        std::fprintf(stderr, "convert_reading: %s (%.*s): %s\n",
                     std::string(messages::headline(failure)).c_str(),
                     static_cast<int>(file.size()), file.data(),
                     messages::reason(reason, file).c_str());
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 ||
        (std::strcmp(argv[1], "buffered") != 0 && std::strcmp(argv[1], "mapped") != 0) ||
        (std::strcmp(argv[2], "fixed") != 0 && std::strcmp(argv[2], "comma") != 0)) {
        std::fprintf(stderr, "usage: convert_reading buffered|mapped fixed|comma INPUT OUTPUT\n");
        return 2;
    }
    prepareProcess();
    ConversionOptions options;
    options.reading = std::strcmp(argv[1], "mapped") == 0 ? ConversionOptions::Reading::Mapped
                                                          : ConversionOptions::Reading::Buffered;
    options.style =
        std::strcmp(argv[2], "fixed") == 0 ? OutputStyle::FixedWidth : OutputStyle::CommaDelimited;
    QuietEvents events;
    return convertIndex(events, argv[3], argv[4], options) ? 0 : 1;
}
