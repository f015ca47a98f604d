#include "FileInf/FileTypeIdentification.h"

#include "FileInf/FileTypeAIFF.h"
#include "FileInf/FileTypeAMR.h"
#include "FileInf/FileTypeARJ.h"
#include "FileInf/FileTypeASF.h"
#include "FileInf/FileTypeBitmap.h"
#include "FileInf/FileTypeCAB.h"
#include "FileInf/FileTypeCHM.h"
#include "FileInf/FileTypeCanonCRW.h"
#include "FileInf/FileTypeDC2.h"
#include "FileInf/FileTypeDSS.h"
#include "FileInf/FileTypeDWG.h"
#include "FileInf/FileTypeFLV.h"
#include "FileInf/FileTypeFoveonX3F.h"
#include "FileInf/FileTypeFujiRAF.h"
#include "FileInf/FileTypeGIF.h"
#include "FileInf/FileTypeICO.h"
#include "FileInf/FileTypeJPEG.h"
#include "FileInf/FileTypeKodakCommonInfoRAW.h"
#include "FileInf/FileTypeMID.h"
#include "FileInf/FileTypeMP3.h"
#include "FileInf/FileTypeMPEG.h"
#include "FileInf/FileTypeMTS.h"
#include "FileInf/FileTypeMXF.h"
#include "FileInf/FileTypeMagicLantern.h"
#include "FileInf/FileTypeMinoltaMRW.h"
#include "FileInf/FileTypeNikonNDF.h"
#include "FileInf/FileTypeOLEStream.h"
#include "FileInf/FileTypePCX.h"
#include "FileInf/FileTypePDF.h"
#include "FileInf/FileTypePNG.h"
#include "FileInf/FileTypePSP.h"
#include "FileInf/FileTypePhaseOneRawTIF.h"
#include "FileInf/FileTypePhotoshop.h"
#include "FileInf/FileTypeQTK.h"
#include "FileInf/FileTypeQuickTime.h"
#include "FileInf/FileTypeRA.h"
#include "FileInf/FileTypeRAR.h"
#include "FileInf/FileTypeRIFF.h"
#include "FileInf/FileTypeRM.h"
#include "FileInf/FileTypeRTF.h"
#include "FileInf/FileTypeRedcode.h"
#include "FileInf/FileTypeSWF.h"
#include "FileInf/FileTypeSinarIA.h"
#include "FileInf/FileTypeTIFF.h"
#include "FileInf/FileTypeWMF.h"
#include "FileInf/FileTypeZIP.h"

#include <vector>

namespace FileInf
{

namespace
{

std::vector<const FileTypeHandlerEntry*>& registry()
{
    // A function-local object, so that registration during static initialisation does not
    // depend on the order in which the linker arranges the units' initialisers.
    static std::vector<const FileTypeHandlerEntry*> handlers;
    return handlers;
}

[[maybe_unused]] const bool kRegistered = (registerFileTypeHandlers(), true);

}  // namespace

void registerFileTypeHandlers()
{
    // Trial order. Where signatures overlap, an earlier entry that confirms a file hides every
    // later one (a file starting with 00 reaches MPEG only as 00 00 01 BA, but QuickTime and
    // Redcode whatever follows). Each handler takes its fixed place here once it exists:
    //   0 Bitmap, 1 PCX, 2 TIFF, 3 JPEG, 4 MinoltaMRW, 5 FujiRAF, 6 PNG, 7 FoveonX3F,
    //   8 CanonCRW, 9 NikonNDF, 10 KodakCommonInfoRAW, 11 GIF, 12 Photoshop, 13 SinarIA,
    //   14 PhaseOneRawTIF, 15 MPEG, 16 QuickTime, 17 RIFF, 18 ASF, 19 MP3, 20 RA, 21 RM,
    //   22 Redcode, 23 MagicLantern, 24 DC2, 25 QTK, 26 CAB, 27 ZIP, 28 ARJ, 29 RAR, 30 MID,
    //   31 WMF, 32 OLEStream, 33 AMR, 34 DSS, 35 ICO, 36 FLV, 37 MXF, 38 PDF, 39 AIFF, 40 RTF,
    //   41 MTS (empty signature: every header), 42 CHM, 43 PSP, 44 DWG, 45 SWF.
    // Until a handler exists, files of its types identify as Unknown.
    const std::vector<const FileTypeHandlerEntry*> trialOrder{
        &FileTypeBitmap::Entry,
        &FileTypePCX::Entry,
        &FileTypeTIFF::Entry,
        &FileTypeJPEG::Entry,
        &FileTypeMinoltaMRW::Entry,
        &FileTypeFujiRAF::Entry,
        &FileTypePNG::Entry,
        &FileTypeFoveonX3F::Entry,
        &FileTypeCanonCRW::Entry,
        &FileTypeNikonNDF::Entry,
        &FileTypeKodakCommonInfoRAW::Entry,
        &FileTypeGIF::Entry,
        &FileTypePhotoshop::Entry,
        &FileTypeSinarIA::Entry,
        &FileTypePhaseOneRawTIF::Entry,
        &FileTypeMPEG::Entry,
        &FileTypeQuickTime::Entry,
        &FileTypeRIFF::Entry,
        &FileTypeASF::Entry,
        &FileTypeMP3::Entry,
        &FileTypeRA::Entry,
        &FileTypeRM::Entry,
        &FileTypeRedcode::Entry,
        &FileTypeMagicLantern::Entry,
        &FileTypeDC2::Entry,
        &FileTypeQTK::Entry,
        &FileTypeCAB::Entry,
        &FileTypeZIP::Entry,
        &FileTypeARJ::Entry,
        &FileTypeRAR::Entry,
        &FileTypeMID::Entry,
        &FileTypeWMF::Entry,
        &FileTypeOLEStream::Entry,
        &FileTypeAMR::Entry,
        &FileTypeDSS::Entry,
        &FileTypeICO::Entry,
        &FileTypeFLV::Entry,
        &FileTypeMXF::Entry,
        &FileTypePDF::Entry,
        &FileTypeAIFF::Entry,
        &FileTypeRTF::Entry,
        &FileTypeMTS::Entry,
        &FileTypeCHM::Entry,
        &FileTypePSP::Entry,
        &FileTypeDWG::Entry,
        &FileTypeSWF::Entry,
    };

    registry() = trialOrder;
}

FileTypeHandlerList fileTypeHandlers()
{
    return registry();
}

}  // namespace FileInf
