// libFuzzer target: the OEM block reader on arbitrary bytes, and on what it accepts the
// writer, a second read, a deep copy, sort and path lookups.
//
//   build-fuzz/fuzz/fuzz_OEMBlockFuzz -max_total_time=60 -rss_limit_mb=2048 oem-corpus/
// with a corpus seeded by config/tests/fixtures/make-oem-block.py (small shapes).

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "OEM/OEMData.h"
#include "OEM/OEMError.h"
#include "Utils/PointerRandomAccessStream.h"
#include "Utils/SequentialOutStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

class Sink : public Utils::SequentialOutStream
{
public:
    uint32_t write(const void* buffer, uint32_t count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        FBytes.insert(FBytes.end(), bytes, bytes + count);
        return count;
    }
    bool canWrite() override { return true; }

    std::vector<uint8_t> FBytes;
};

std::vector<uint8_t> written(const OEM::OEMData& data)
{
    Sink sink;
    if (!data.write(sink))
        std::abort();  // whatever the reader accepts, the writer can write
    return sink.FBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Missing names would log at every run.
    Log::globalThreshold.store(Log::llError + 1);
    Utils::PointerRandomAccessStream stream(data, size);
    OEM::OEMData oem;
    if (!oem.read(stream))
        return 0;

    // Written and read again, the tree writes the same bytes.
    const std::vector<uint8_t> first = written(oem);
    Utils::PointerRandomAccessStream again(first.data(), first.size());
    OEM::OEMData second;
    if (!second.read(again) || written(second) != first)
        std::abort();

    OEM::Group copy(oem.root());
    copy.sort();
    // Paths made of the names found, with the separators and ".." mixed in.
    std::string path;
    const OEM::Group* group = &oem.root();
    while (group->groupCount() > 0) {
        group = &group->groupAt(group->groupCount() - 1);
        path += group->getName() + (path.size() % 3 == 0 ? "//" : "/");
        try {
            (void)oem.root().hasGroup(path);
            (void)oem.root().hasValue(path + "x");
            (void)oem.root().group(path + "../" + group->getName());
        } catch (const OEM::OEMError&) {
        }
    }
    return 0;
}
