// ConfigNetworkDrive: how an online disk is presented as a drive (element
// "networkDrive"). On this system the drive is served at mountPath; mapDrive
// and mountVolume are kept for the settings' other readers.
#pragma once

#include <cstdint>

#include "config/ConfigItem.h"

class ConfigNetworkDrive : public ConfigAggregate {
 public:
  ConfigNetworkDrive() : ConfigAggregate("networkDrive") { RegisterItems(); }
  ConfigNetworkDrive(const ConfigNetworkDrive& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        mapDrive(source.mapDrive, keepModified),
        mountVolume(source.mountVolume, keepModified),
        mountPath(source.mountPath, keepModified) {
    RegisterItems();
  }

  // Index-based access in table order: 0 mapDrive, 1 mountVolume, any other
  // index mountPath.
  CStr GetMountSetting(int32_t index) const { return Setting(index).GetValue(); }
  bool IsMountSettingSet(int32_t index) const { return !Setting(index).IsEmpty(); }
  ConfigString& Setting(int32_t index) { return index == 0 ? mapDrive : index == 1 ? mountVolume : mountPath; }
  const ConfigString& Setting(int32_t index) const {
    return index == 0 ? mapDrive : index == 1 ? mountVolume : mountPath;
  }

  ConfigString mapDrive{"mapDrive"};        // drive letter; empty: no drive
  ConfigString mountVolume{"mountVolume"};  // volume name of the mounted disk
  ConfigString mountPath{"mountPath"};      // folder at which the disk is mounted

 private:
  void RegisterItems() { SetItems({&mapDrive, &mountVolume, &mountPath}); }
};
