#pragma once
// A recording transport that answers as the drives of the "drives" fixture tree would, by the
// name of the node each command is sent to:
//   sda      SATA disk of the kernel's ATA layer: ATA PASS-THROUGH with CK_COND and HDIO
//   sdb      USB-SATA bridge, one drive (master); the slave address answers without data
//   sdc      USB bridge with two different drives, udev's texts matching neither (LUN 1)
//   sdd      card reader: INQUIRY only, ATA PASS-THROUGH refused with ILLEGAL REQUEST
//   sde      ASMedia USB-to-NVMe bridge: INQUIRY with the bridge's marker
//   nvme0n1  NVMe namespace: the admin Identify only; SG_IO is refused as the kernel does
// Every other node refuses every route.

#include "DriveAnswers.h"
#include "RecordingDriveTransport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace FixtureDrives
{

inline std::vector<uint8_t> withAsmediaMarker(std::vector<uint8_t> inquiry)
{
    inquiry.resize(38);
    inquiry[36] = 0x60;
    inquiry[37] = 0x23;
    return inquiry;
}

inline std::shared_ptr<KxTest::RecordingDriveTransport> makeTransport()
{
    auto transport = std::make_shared<KxTest::RecordingDriveTransport>();
    KxTest::RecordingDriveTransport* self = transport.get();
    using Transport = KxTest::RecordingDriveTransport;
    const std::vector<uint8_t> ckCond = DriveAnswers::bytes("sense-descriptor-ext0");
    const std::vector<uint8_t> illegal = DriveAnswers::bytes("sense-fixed-invalid-field");

    transport->FScsi = [=](const Platform::ScsiRequest& request, Platform::ScsiAnswer& answer) {
        const std::string node = self->FCalls.back().FNode;
        const uint8_t opcode = request.FCdb[0];
        const bool slave = request.FCdb.size() == 16 && (request.FCdb[13] & 0x10) != 0;
        auto answerWith = [&](uint8_t status, const std::vector<uint8_t>& sense, const std::vector<uint8_t>& data) {
            return Transport::answering(status, sense, data)(request, answer);
        };
        if (node == "sda") {
            if (opcode == 0x85)
                return answerWith(0x02, ckCond, DriveAnswers::bytes("identify-hdd"));
            if (opcode == 0x12)
                return answerWith(0, {}, DriveAnswers::bytes("inquiry-libata"));
        }
        if (node == "sdb" && opcode == 0x85)
            return answerWith(0, {}, slave ? std::vector<uint8_t>() : DriveAnswers::bytes("identify-bridge-master"));
        if (node == "sdc" && opcode == 0x85)
            return answerWith(0, {}, DriveAnswers::bytes(slave ? "identify-bridge-slave" : "identify-bridge-master"));
        if (node == "sdb" || node == "sdc")
            return answerWith(0, {}, DriveAnswers::bytes("inquiry-libata"));
        if (node == "sdd" || node == "sde") {
            if (opcode == 0x85)
                return answerWith(0x02, illegal, {});
            if (opcode == 0x12)
                return answerWith(0, {}, node == "sdd" ? DriveAnswers::bytes("inquiry-card-reader")
                                                       : withAsmediaMarker(DriveAnswers::bytes("inquiry-asmedia")));
        }
        return ErrorCodes::resInvalidRequestType;  // ENOTTY: no SG_IO on this node
    };
    transport->FAtaCommand = [=](Platform::AtaDriveCommand& command) {
        if (self->FCalls.back().FNode != "sda")
            return ErrorCodes::resInvalidRequestType;
        if (command.FCommand == 0xEC) {
            const std::vector<uint8_t> identify = DriveAnswers::bytes("identify-hdd");
            std::memcpy(command.FData.data(), identify.data(), std::min(identify.size(), command.FData.size()));
        }
        command.FStatus = 0x50;
        return ErrorCodes::resOK;
    };
    transport->FAtaTask = [=](Platform::AtaDriveTask& task) {
        return self->FCalls.back().FNode == "sda" ? (task.FRegisters[0] = 0x50, ErrorCodes::resOK)
                                                  : ErrorCodes::resInvalidRequestType;
    };
    transport->FNvme = [=](Platform::NvmeAdminCommand& command) {
        if (self->FCalls.back().FNode != "nvme0n1")
            return ErrorCodes::resInvalidRequestType;
        const std::vector<uint8_t> identify = DriveAnswers::bytes("nvme-identify");
        std::memcpy(command.FData.data(), identify.data(), std::min(identify.size(), command.FData.size()));
        return ErrorCodes::resOK;
    };
    return transport;
}

}  // namespace FixtureDrives
