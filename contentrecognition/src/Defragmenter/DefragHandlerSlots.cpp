#include "ContentRecognition/DefragHandlerSlots.h"

#include "ContentRecognition/DefragContentHandler.h"

namespace ContentRecognition
{

const DefragHandlerSlots& defaultDefragHandlerSlots()
{
    static const DefragHandlerSlots slots = [] {
        DefragHandlerSlots table(2);
        table[QuickTimeSlot].FName = "QuickTime";
        table[QuickTimeSlot].FMaxSpan = uint64_t(1) << 37;
        table[QuickTimeSlot].FFileTypes = {FileInf::ftMOV, FileInf::ftMP4};
        table[JpegSlot].FName = "JPEG";
        table[JpegSlot].FMaxSpan = uint64_t(1) << 30;
        table[JpegSlot].FFileTypes = {FileInf::ftExifJPEG, FileInf::ftJFIFJPEG,
                                      FileInf::ftGenericJPEG};
        return table;
    }();
    return slots;
}

}  // namespace ContentRecognition
