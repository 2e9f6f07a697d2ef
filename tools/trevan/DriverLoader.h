#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/DeviceClient.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"

// Installs, starts, stops and removes a helper driver for the configurator: one form over the
// service manager (the NT family) and one over the VxD loader device "VXDLDR" (the Windows 95
// family), which does not exist on this system, so that form's manager never opens unless a
// loader device is handed to it.
//
// Every operation returns true on success. The loader's messages are appended to its message
// text; AddError and AddInfo set the error and info flags.
namespace kova::trevan {

inline constexpr const char *kCannotOpenManager = "Cannot open service control manager\n";

class DriverLoader {
  public:
    virtual ~DriverLoader() = default;

    virtual void SetDriver(const std::string &driverName, const std::string &secondName,
                           const std::optional<std::string> &imagePath);
    virtual bool Install() = 0;
    virtual bool Remove() = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool HasErrors() const { return error_; }
    virtual bool HasInfo() const { return info_; }
    virtual bool HasMessages() const { return error_ || info_; }
    virtual void AddError(const std::string &text);
    virtual void AddInfo(const std::string &text);
    virtual void ClearMessages();
    // The base part copies the names; an absent image path is left empty for the form to make.
    virtual void SetNames(const std::string &driverName, const std::string &secondName,
                          const std::optional<std::string> &imagePath);
    virtual bool OpenManager() = 0;
    virtual void CloseManager() = 0;

    const std::string &messages() const { return messages_; }
    const std::string &driverName() const { return driverName_; }
    const std::string &imagePath() const { return imagePath_; }

  protected:
    // Called by each form's constructor: OpenManager, and the error when it fails.
    void openAtConstruction();

    std::string messages_;
    bool error_ = false;
    bool info_ = false;
    std::string driverName_;
    std::string secondName_;
    std::string imagePath_;
};

// The service-manager form.
class NtDriverLoader : public DriverLoader {
  public:
    explicit NtDriverLoader(platform::Registry registry = {});
    ~NtDriverLoader() override { CloseManager(); }
    void SetNames(const std::string &driverName, const std::string &secondName,
                  const std::optional<std::string> &imagePath) override;
    bool Install() override;
    bool Remove() override;
    bool Start() override;
    bool Stop() override;
    bool OpenManager() override;
    void CloseManager() override;

  private:
    platform::Registry registry_;
    std::optional<platform::ServiceManager> manager_;
};

// The VxD loader form. Its loader device is opened by name unless one is given.
class VxdDriverLoader : public DriverLoader {
  public:
    explicit VxdDriverLoader(platform::Registry registry = {},
                             std::optional<platform::DeviceHandle> loaderDevice = std::nullopt);
    ~VxdDriverLoader() override { CloseManager(); }
    void SetNames(const std::string &driverName, const std::string &secondName,
                  const std::optional<std::string> &imagePath) override;
    bool Install() override;
    bool Remove() override;
    bool Start() override;
    bool Stop() override;
    bool OpenManager() override;
    void CloseManager() override;

  private:
    std::string vxdKey() const;

    platform::Registry registry_;
    std::optional<platform::DeviceHandle> given_;
    platform::DeviceHandle device_;
};

// The form for the platform identifier: 2 the service manager, 1 the VxD loader; nothing for
// any other identifier.
std::unique_ptr<DriverLoader> CreateDriverLoader(uint32_t platformId);

}  // namespace kova::trevan
