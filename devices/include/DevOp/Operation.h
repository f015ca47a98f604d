#pragma once
// The base of every drive command that the device-operation manager runs: the manager calls
// prepare before it executes the command and executionCompleted or executionFailed after.

#include "Log/ObjectDescriber.h"

#include <cstdint>

namespace DevOp
{

enum EOperationType : uint32_t
{
    otATACommand = 0,
    otSCSICommand = 1,
};

/// Shared by ATA and SCSI commands.
enum class EDataDirection : uint32_t
{
    None = 0,
    ToDevice = 1,
    FromDevice = 2,
};

class Operation
{
public:
    explicit Operation(EOperationType type) : FOperationType(type) {}
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    EOperationType getOperationType() const { return FOperationType; }

    /// Builds the request before execution.
    virtual void prepare() {}
    /// Takes over the results after an execution that answered resOK.
    virtual void executionCompleted() {}
    /// Releases what prepare built after a failed execution.
    virtual void executionFailed() {}

private:
    EOperationType FOperationType;
};

/// A command that the manager carries out with one device control call.
class IOCTLOperation : public Operation
{
public:
    using Operation::Operation;

    /// The command's fields, for the context of log lines.
    virtual void describe(Log::ObjectDescriber& describer) const = 0;
};

}  // namespace DevOp
