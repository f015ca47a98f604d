/*
 * Creates the implementation object a Quillmark owns, with or without a caller's device manager.
 */
#include "QM/Quillmark.h"

namespace QM
{

Quillmark::Quillmark() : FImpl(std::make_unique<QuillmarkImpl>()) {}

Quillmark::Quillmark(Devices::DeviceManager* deviceManager)
    : FImpl(std::make_unique<QuillmarkImpl>(deviceManager))
{
}

Quillmark::~Quillmark() = default;

}  // namespace QM
