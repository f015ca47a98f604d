/*
 * Logs whichever form the sizes have: the one constant size, or the table of single sizes.
 */
#include "ContentRecognition/QuickTime/SampleSizes.h"

#include "Log/ObjectDescriber.h"

namespace ContentRecognition::QuickTime
{

void SampleSizes::describe(Log::ObjectDescriber& describer) const
{
    if (isFixed())
        describer.field("FFixedSize", FFixedSize);
    else
        describer.field("FDynamicSize", FDynamicSize);
}

}  // namespace ContentRecognition::QuickTime
