#pragma once
// A drive-command transport that answers from a script and records every command sent, so
// that tests can check the bytes a route puts on the wire without any drive.

#include "Platform/DriveCommandTransport.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <span>
#include <vector>

namespace KxTest
{

class RecordingDriveTransport : public Platform::DriveCommandTransport
{
public:
    enum ERoute
    {
        routeScsi,
        routeAtaCommand,
        routeAtaTask,
        routeNvmeAdmin,
    };

    struct Call
    {
        ERoute FRoute;
        int FDescriptor;
        std::vector<uint8_t> FCdb;   ///< the CDB, or the registers of an ATA route, or opcode and CDW10
        uint32_t FTimeoutMs = 0;
        size_t FDataBytes = 0;
        std::string FNode;  ///< the file name of the node the descriptor is open on
    };

    using ScsiScript = std::function<ErrorCodes::EResult(const Platform::ScsiRequest&, Platform::ScsiAnswer&)>;
    using AtaCommandScript = std::function<ErrorCodes::EResult(Platform::AtaDriveCommand&)>;
    using AtaTaskScript = std::function<ErrorCodes::EResult(Platform::AtaDriveTask&)>;
    using NvmeScript = std::function<ErrorCodes::EResult(Platform::NvmeAdminCommand&)>;

    /// Every route refuses until a test scripts it, as a node without a command path does.
    ScsiScript FScsi = [](const Platform::ScsiRequest&, Platform::ScsiAnswer&) { return ErrorCodes::resInvalidRequestType; };
    AtaCommandScript FAtaCommand = [](Platform::AtaDriveCommand&) { return ErrorCodes::resInvalidRequestType; };
    AtaTaskScript FAtaTask = [](Platform::AtaDriveTask&) { return ErrorCodes::resInvalidRequestType; };
    NvmeScript FNvme = [](Platform::NvmeAdminCommand&) { return ErrorCodes::resInvalidRequestType; };

    std::vector<Call> FCalls;

    ErrorCodes::EResult scsi(int descriptor, const Platform::ScsiRequest& request, Platform::ScsiAnswer& answer) override
    {
        FCalls.push_back({routeScsi, descriptor, {request.FCdb.begin(), request.FCdb.end()}, request.FTimeoutMs,
                          request.FData.size(), nodeOf(descriptor)});
        return FScsi(request, answer);
    }
    ErrorCodes::EResult ataCommand(int descriptor, Platform::AtaDriveCommand& command) override
    {
        FCalls.push_back({routeAtaCommand, descriptor,
                          {command.FCommand, command.FSectorNumber, command.FFeature, command.FSectorCount}, 0,
                          command.FData.size(), nodeOf(descriptor)});
        return FAtaCommand(command);
    }
    ErrorCodes::EResult ataTask(int descriptor, Platform::AtaDriveTask& task) override
    {
        FCalls.push_back(
            {routeAtaTask, descriptor, {task.FRegisters.begin(), task.FRegisters.end()}, 0, 0, nodeOf(descriptor)});
        return FAtaTask(task);
    }
    ErrorCodes::EResult nvmeAdmin(int descriptor, Platform::NvmeAdminCommand& command) override
    {
        FCalls.push_back({routeNvmeAdmin, descriptor,
                          {command.FOpcode, static_cast<uint8_t>(command.FCdw10)}, command.FTimeoutMs,
                          command.FData.size(), nodeOf(descriptor)});
        return FNvme(command);
    }

    /// The file name of what a descriptor of this process is open on; empty when unknown.
    static std::string nodeOf(int descriptor)
    {
        std::error_code ec;
        const std::filesystem::path target =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), ec);
        return ec ? std::string() : target.filename().string();
    }

    /// A SCSI script that answers with a status, sense bytes and data copied in (at most the
    /// request's buffer).
    static ScsiScript answering(uint8_t status, std::vector<uint8_t> sense, std::vector<uint8_t> data = {})
    {
        return [status, sense, data](const Platform::ScsiRequest& request, Platform::ScsiAnswer& answer) {
            answer = {};
            answer.FStatus = status;
            answer.FSenseLength = static_cast<uint8_t>(std::min(sense.size(), answer.FSense.size()));
            if (answer.FSenseLength != 0)
                std::memcpy(answer.FSense.data(), sense.data(), answer.FSenseLength);
            const size_t copied = std::min(data.size(), request.FData.size());
            if (copied != 0)
                std::memcpy(request.FData.data(), data.data(), copied);
            return ErrorCodes::resOK;
        };
    }
};

}  // namespace KxTest
