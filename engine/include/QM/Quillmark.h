/*
 * Forwards calls inline to one heap-allocated engine object, adding no checks, locks or state of
 * its own, so results, errors and threading rules are those of the object behind it. A caller
 * lists the devices first, picks a handle by index or identifier, sets options and an event
 * handler, and then runs the scan, which occupies the calling thread until it ends. Pausing,
 * resuming and cancelling therefore have to come from another thread or from a callback. Device
 * handles and the scan summary live inside the engine object and end with it.
 */
#pragma once
// The recovery engine's public face: one owning pointer to QM::QuillmarkImpl, to which every
// operation forwards under the same name.
//
//     QM::Quillmark engine;                        // over the machine's device manager
//     engine.addVirtualDevice("card.img");
//     engine.rescanDevices();
//     engine.setFileSystemScan(true);
//     engine.setEventHandler(&handler);            // receives every found file
//     ErrorCodes::EResult result = engine.scan(engine.findVirtualDevice(identifier));
//     engine.setEventHandler(nullptr);

#include "QM/QuillmarkImpl.h"

#include <memory>

namespace QM
{

// Const methods are const only for the pointer: they reach a mutable engine object through it,
// which is how they can hand out non-const Device handles.
class Quillmark
{
public:
    /// Creates and owns the machine's device manager (empty lists until rescanDevices).
    Quillmark();
    /// Uses the manager without owning it.
    explicit Quillmark(Devices::DeviceManager* deviceManager);
    ~Quillmark();
    // Deleting the copies also leaves the class without implicit moves, so no move can empty
    // FImpl, which every forward dereferences without a null test.
    Quillmark(const Quillmark&) = delete;
    Quillmark& operator=(const Quillmark&) = delete;

    // The way to what has no forward here, such as acquireDeviceJob and releaseDeviceJob, which
    // make device-list changes answer resBusy while a job is held.
    QuillmarkImpl& impl() { return *FImpl; }
    const QuillmarkImpl& impl() const { return *FImpl; }

    [[nodiscard]] ErrorCodes::EResult rescanDevices() { return FImpl->rescanDevices(); }
    uint32_t getLogicalDeviceCount() const { return FImpl->getLogicalDeviceCount(); }
    Device* getLogicalDevice(uint32_t index) const { return FImpl->getLogicalDevice(index); }
    Device* findLogicalDevice(const char* identifier) const { return FImpl->findLogicalDevice(identifier); }
    uint32_t getPhysicalDeviceCount() const { return FImpl->getPhysicalDeviceCount(); }
    Device* getPhysicalDevice(uint32_t index) const { return FImpl->getPhysicalDevice(index); }
    Device* findPhysicalDevice(const char* identifier) const { return FImpl->findPhysicalDevice(identifier); }
    uint32_t getVirtualDeviceCount() const { return FImpl->getVirtualDeviceCount(); }
    Device* getVirtualDevice(uint32_t index) const { return FImpl->getVirtualDevice(index); }
    Device* findVirtualDevice(const char* identifier) const { return FImpl->findVirtualDevice(identifier); }
    // A block size and range go with the wide path only; a narrow path takes the overload below,
    // which covers the whole file in 512-byte blocks.
    [[nodiscard]] ErrorCodes::EResult addVirtualDevice(const std::wstring& path, uint32_t blockSize,
                                                       uint64_t beginOffset, uint64_t endOffset)
    {
        return FImpl->addVirtualDevice(path, blockSize, beginOffset, endOffset);
    }
    [[nodiscard]] ErrorCodes::EResult addVirtualDevice(const std::string& path)
    {
        return FImpl->addVirtualDevice(path);
    }
    [[nodiscard]] ErrorCodes::EResult removeVirtualDevice(const std::wstring& identifier)
    {
        return FImpl->removeVirtualDevice(identifier);
    }
    // Device::getIdentifier returns narrow text, so passing it on selects this overload without a
    // conversion to wide characters.
    [[nodiscard]] ErrorCodes::EResult removeVirtualDevice(const std::string& identifier)
    {
        return FImpl->removeVirtualDevice(identifier);
    }
    [[nodiscard]] ErrorCodes::EResult countFileSystems(const char* identifier, uint32_t* confident,
                                                       uint32_t* other)
    {
        return FImpl->countFileSystems(identifier, confident, other);
    }

    uint32_t getFileTypeCount() const { return FImpl->getFileTypeCount(); }
    // The index must be below getFileTypeCount(); the bounds-checked look-up throws
    // std::out_of_range otherwise.
    EFileType getFileType(uint32_t index) const { return FImpl->getFileType(index); }
    bool isFileTypeEnabled(EFileType type) const { return FImpl->isFileTypeEnabled(type); }
    void setFileTypeEnabled(EFileType type, bool enabled) { FImpl->setFileTypeEnabled(type, enabled); }

    // Stored as a plain pointer and not owned, so the handler must outlive the scan that calls it.
    void setEventHandler(EventHandler* handler) { FImpl->setEventHandler(handler); }
    EventHandler* getEventHandler() const { return FImpl->getEventHandler(); }
    [[nodiscard]] ErrorCodes::EResult scan(Device* device) { return FImpl->scan(device); }
    // Refers to the engine's one summary object, so a caller that wants to keep the figures beyond
    // the next scan copies them.
    const QuillmarkImpl::ScanSummary& getScanSummary() const { return FImpl->getScanSummary(); }
    [[nodiscard]] ErrorCodes::EResult cancelScan() { return FImpl->cancelScan(); }
    [[nodiscard]] ErrorCodes::EResult pause() { return FImpl->pause(); }
    [[nodiscard]] ErrorCodes::EResult resume() { return FImpl->resume(); }
    bool isScanning() const { return FImpl->isScanning(); }

    // The window is checked against a device only when a scan starts, since no device is known
    // here.
    [[nodiscard]] ErrorCodes::EResult setScanRange(uint32_t virtualBlockSize, uint64_t beginBlock,
                                                   uint64_t endBlock)
    {
        return FImpl->setScanRange(virtualBlockSize, beginBlock, endBlock);
    }
    [[nodiscard]] ErrorCodes::EResult setSectorRange(uint32_t beginOffset, uint32_t endOffset)
    {
        return FImpl->setSectorRange(beginOffset, endOffset);
    }
    [[nodiscard]] ErrorCodes::EResult setFileSystemScan(bool on) { return FImpl->setFileSystemScan(on); }
    [[nodiscard]] ErrorCodes::EResult setOverlappingScan(bool on) { return FImpl->setOverlappingScan(on); }
    [[nodiscard]] ErrorCodes::EResult setDeletedOnly(bool on) { return FImpl->setDeletedOnly(on); }
    [[nodiscard]] ErrorCodes::EResult setAnalysisDepth(int depth) { return FImpl->setAnalysisDepth(depth); }
    [[nodiscard]] ErrorCodes::EResult setScannerMode(int mode) { return FImpl->setScannerMode(mode); }
    // The least limit accepted is 0x80000 bytes (512 KiB); the default is 0x40000000 (1 GiB).
    [[nodiscard]] ErrorCodes::EResult setCacheMemoryLimit(uint32_t bytes)
    {
        return FImpl->setCacheMemoryLimit(bytes);
    }
    uint32_t getCacheMemoryLimit() const { return FImpl->getCacheMemoryLimit(); }
    ErrorCodes::EResult setIOLimit(uint32_t limit) { return FImpl->setIOLimit(limit); }
    uint32_t getIOLimit() const { return FImpl->getIOLimit(); }
    // Unlike the options that return a result, this one has no busy answer: it assigns a plain
    // bool even while a scan runs.
    void setDefragmentation(bool on) { FImpl->setDefragmentation(on); }
    bool getDefragmentation() const { return FImpl->getDefragmentation(); }
    [[nodiscard]] ErrorCodes::EResult setRereadTimeLimit(uint32_t milliseconds)
    {
        return FImpl->setRereadTimeLimit(milliseconds);
    }
    uint32_t getRereadTimeLimit() const { return FImpl->getRereadTimeLimit(); }

    // The catalogue look-ups from here on are static, so they work without an engine or a device
    // manager.
    static const char* getFileTypeName(EFileType type) { return QuillmarkImpl::getFileTypeName(type); }
    static const char* getFileCategoryName(FileInf::EFileCategory category)
    {
        return QuillmarkImpl::getFileCategoryName(category);
    }
    static const char* getFileTypeExtension(EFileType type)
    {
        return QuillmarkImpl::getFileTypeExtension(type);
    }
    static const char* getFileTypeDescription(EFileType type)
    {
        return QuillmarkImpl::getFileTypeDescription(type);
    }
    static FileInf::EFileCategory getFileTypeCategory(EFileType type)
    {
        return QuillmarkImpl::getFileTypeCategory(type);
    }

private:
    std::unique_ptr<QuillmarkImpl> FImpl;
};

}  // namespace QM
