/*
 * Builds the table from which DefragManager creates its handlers: each slot names a format, its
 * span limit, its file types and a factory. The table is filled once, on the first call, and
 * shared read-only afterwards.
 */
#include "ContentRecognition/DefragHandlerSlots.h"

#include "ContentRecognition/DefragContentHandler.h"
#include "ContentRecognition/Jpeg/DefragContentHandlerJpeg.h"
#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"

namespace ContentRecognition
{

const DefragHandlerSlots& defaultDefragHandlerSlots()
{
    static const DefragHandlerSlots slots = [] {
        DefragHandlerSlots table(2);
        table[QuickTimeSlot].FName = "QuickTime";
        // 128 GiB. The cast comes first because an int cannot be shifted by 37 bits.
        table[QuickTimeSlot].FMaxSpan = uint64_t(1) << 37;
        table[QuickTimeSlot].FFileTypes = {FileInf::ftMOV, FileInf::ftMP4};
        table[QuickTimeSlot].FCreateHandler = [](DefragManager& manager) {
            return std::make_shared<QuickTime::DefragContentHandlerQuickTime>(&manager);
        };
        table[JpegSlot].FName = "JPEG";
        // 1 GiB.
        table[JpegSlot].FMaxSpan = uint64_t(1) << 30;
        table[JpegSlot].FFileTypes = {FileInf::ftExifJPEG, FileInf::ftJFIFJPEG,
                                      FileInf::ftGenericJPEG};
        // DefragManager::keepsInSignatureScan reports this flag for the slot's content types.
        table[JpegSlot].FStaysInSignatureScan = true;
        table[JpegSlot].FCreateHandler = [](DefragManager& manager) {
            return std::make_shared<Jpeg::DefragContentHandlerJpeg>(&manager);
        };
        return table;
    }();
    return slots;
}

}  // namespace ContentRecognition
