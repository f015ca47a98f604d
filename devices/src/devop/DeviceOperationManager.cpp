/*
 * Runs operations on one device through an implementation object that the constructors create and
 * then either open by path or give an existing handle. If that first step fails, the
 * implementation is dropped and its error is kept, so construction succeeds and performOperation
 * reports the error on later calls. The getters stay callable in that state and return neutral
 * values such as -1, amNone or false.
 */
#include "DevOp/DeviceOperationManager.h"

#include "Log/Log.h"

namespace DevOp
{

DeviceOperationManager::DeviceOperationManager(const std::string& path, const DeviceOperationContext& context)
    : DeviceOperationManager(path, false, amNone, context)
{
}

DeviceOperationManager::DeviceOperationManager(const std::string& path, bool wantExclusive, EAccessMethod preset,
                                               const DeviceOperationContext& context)
    : FImpl(makeDeviceOperationManagerImpl(context))
{
    // The preset must be stored before open, which would otherwise run without knowing the access
    // method asked for.
    FImpl->FPresetAccessMethod = preset;
    keepFailure(FImpl->open(path, wantExclusive));
}

DeviceOperationManager::DeviceOperationManager(const std::string& path, int handle, bool isExclusive, bool write,
                                               bool read, bool query, const DeviceOperationContext& context)
    : DeviceOperationManager(path, handle, isExclusive, write, read, query, amNone, context)
{
}

DeviceOperationManager::DeviceOperationManager(const std::string& path, int handle, bool isExclusive, bool write,
                                               bool read, bool query, EAccessMethod preset,
                                               const DeviceOperationContext& context)
    : FImpl(makeDeviceOperationManagerImpl(context))
{
    // As with open, the preset goes in before the handle does.
    FImpl->FPresetAccessMethod = preset;
    keepFailure(FImpl->setHandle(path, handle, isExclusive, write, read, query));
}

DeviceOperationManager::~DeviceOperationManager() = default;

// Dropping the implementation here is what makes the getters fall back to their neutral values.
// The result is not cleared again, so another attempt needs a new manager.
void DeviceOperationManager::keepFailure(ErrorCodes::EResult result)
{
    if (result == ErrorCodes::resOK)
        return;
    KX_LOG_THIS(Log::llDebug) << "Impl open returned persistent " << int(result);
    FImpl.reset();
    FPersistentResult = result;
}

// The order is prepare, perform, then exactly one of executionCompleted and executionFailed. An
// operation turned away by the two early returns gets none of these calls, so it keeps the state
// it came with.
ErrorCodes::EResult DeviceOperationManager::performOperation(Operation& operation)
{
    if (FPersistentResult != ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llDebug) << "returning persistent result " << int(FPersistentResult) << " for "
                                  << uint32_t(operation.getOperationType());
        return FPersistentResult;
    }
    if (!FImpl)
        return ErrorCodes::resInternalError;
    operation.prepare();
    const ErrorCodes::EResult result = FImpl->perform(operation);
    if (result == ErrorCodes::resOK)
        operation.executionCompleted();
    else
        operation.executionFailed();
    return result;
}

int DeviceOperationManager::getHandle() const
{
    return FImpl ? FImpl->getHandle() : -1;
}

bool DeviceOperationManager::isSMARTOnly() const
{
    return FImpl && FImpl->isSMARTOnly();
}

// Returns null after a failed open or setHandle, so test the pointer before reading it, as
// describe does.
const char* DeviceOperationManager::getPath() const
{
    return FImpl ? FImpl->getPath() : nullptr;
}

EAccessMethod DeviceOperationManager::getAccessMethod() const
{
    return FImpl ? FImpl->FAccessMethod : amNone;
}

EDeviceType DeviceOperationManager::getDeviceType() const
{
    return FImpl ? FImpl->FDeviceType : dtUnknown;
}

bool DeviceOperationManager::isExclusive() const
{
    return FImpl && FImpl->FExclusive;
}

bool DeviceOperationManager::hasWriteAccess() const
{
    return FImpl && FImpl->FWriteAccess;
}

bool DeviceOperationManager::hasReadAccess() const
{
    return FImpl && FImpl->FReadAccess;
}

bool DeviceOperationManager::hasQueryAccess() const
{
    return FImpl && FImpl->FQueryAccess;
}

void DeviceOperationManager::describe(Log::ObjectDescriber& describer) const
{
    const char* path = getPath();
    if (path != nullptr && *path != 0)
        describer.field("Path", path);
}

}  // namespace DevOp
