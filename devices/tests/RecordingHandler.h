/*
 * Two callback interfaces feed one list: a completed read is stored as resOK, a defect with the
 * result it came with. One mutex guards the list, so reports stand in the order their calls took
 * the lock. Tests read copies, which later callbacks do not change.
 */
#pragma once
// Records what a block reader cache reports, from any number of threads.

#include "DeviceUtils/DefectHandler.h"
#include "DeviceUtils/ReadCompletionHandler.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

namespace KxTest
{

class RecordingHandler : public DeviceUtils::ReadCompletionHandler, public DeviceUtils::DefectHandler
{
public:
    // The defaulted comparison lets a test compare a whole report at once, and the stream operator
    // makes a failed comparison readable.
    struct Report
    {
        ErrorCodes::EResult FResult;  ///< resOK for readCompleted
        uint64_t FFirst;
        uint32_t FCount;
        bool operator==(const Report&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Report& r)
        {
            return out << "{" << int(r.FResult) << ", " << r.FFirst << ", " << r.FCount << "}";
        }
    };

    void readCompleted(uint64_t firstBlock, uint32_t blockCount) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FReports.push_back({ErrorCodes::resOK, firstBlock, blockCount});
    }

    void defect(ErrorCodes::EResult result, uint64_t firstBlock, uint32_t blockCount) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FReports.push_back({result, firstBlock, blockCount});
    }

    std::vector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReports;
    }

    /// The reports of one kind: defects (true) or completed reads (false).
    std::vector<Report> reports(bool defects) const
    {
        std::vector<Report> out;
        // Filters the copy that reports() took, so FMutex is free here. Locking it in this method
        // too would lock a non-recursive mutex twice.
        for (const Report& r : reports())
            if ((r.FResult != ErrorCodes::resOK) == defects)
                out.push_back(r);
        return out;
    }

private:
    mutable std::mutex FMutex;
    std::vector<Report> FReports;
};

}  // namespace KxTest
