// Compares two settings trees item by item, for tests: values, and the
// modified flags when asked. Walks groups in item order and lists element
// by element, and also compares the members a group keeps beside its items
// (a disk's backendBucketID, a settings file's configEncryptionKey).
#pragma once

#include <set>
#include <string>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BaseConfigFile.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/ConfigItem.h"
#include "config/NetworkShareConfig.h"

struct ConfigCompareOptions {
  bool withFlags = true;
  // Element names whose items are not compared.
  std::set<std::string> ignored;
};

namespace config_compare_detail {

inline std::string Describe(const std::string& path, const char* what) { return path + ": " + what; }

std::string CompareItems(const ConfigItem& a, const ConfigItem& b, const ConfigCompareOptions& options,
                         const std::string& path);

template <class T>
bool CompareIfList(const ConfigItem& a, const ConfigItem& b, const ConfigCompareOptions& options,
                   const std::string& path, std::string& result) {
  const auto* la = dynamic_cast<const ConfigList<T>*>(&a);
  if (la == nullptr) return false;
  const auto* lb = dynamic_cast<const ConfigList<T>*>(&b);
  if (lb == nullptr) {
    result = Describe(path, "kinds differ");
  } else if (la->GetCount() != lb->GetCount()) {
    result = Describe(path, "element counts differ");
  } else if (options.withFlags && la->IsListModified() != lb->IsListModified()) {
    result = Describe(path, "list flags differ");
  } else {
    int index = 0;
    const T* eb = lb->GetHead();
    for (const T* ea = la->GetHead(); ea != nullptr && result.empty(); ea = ea->next, eb = eb->next, ++index) {
      result = CompareItems(*ea, *eb, options, path + "[" + std::to_string(index) + "]");
    }
  }
  return true;
}

inline std::string CompareItems(const ConfigItem& a, const ConfigItem& b, const ConfigCompareOptions& options,
                                const std::string& path) {
  const std::string here = path + "/" + a.GetName();
  if (std::string(a.GetName()) != b.GetName()) return Describe(here, "names differ");
  if (options.ignored.count(a.GetName()) != 0) return {};
  if (options.withFlags && dynamic_cast<const ConfigBase*>(&a) != nullptr && a.IsModified() != b.IsModified()) {
    return Describe(here, "flags differ");
  }
  if (const auto* sa = dynamic_cast<const ConfigString*>(&a)) {
    const auto* sb = dynamic_cast<const ConfigString*>(&b);
    if (sb == nullptr || !(sa->GetValue() == sb->GetValue())) return Describe(here, "strings differ");
    return {};
  }
  if (const auto* ia = dynamic_cast<const ConfigInt*>(&a)) {
    const auto* ib = dynamic_cast<const ConfigInt*>(&b);
    if (ib == nullptr || ia->GetValue() != ib->GetValue()) return Describe(here, "numbers differ");
    return {};
  }
  if (const auto* ba = dynamic_cast<const ConfigBool*>(&a)) {
    const auto* bb = dynamic_cast<const ConfigBool*>(&b);
    if (bb == nullptr || ba->GetValue() != bb->GetValue()) return Describe(here, "switches differ");
    return {};
  }
  if (const auto* aa = dynamic_cast<const ConfigStringArray*>(&a)) {
    const auto* ab = dynamic_cast<const ConfigStringArray*>(&b);
    if (ab == nullptr || aa->GetCount() != ab->GetCount()) return Describe(here, "array counts differ");
    for (int32_t i = 0; i < aa->GetCount(); ++i) {
      if (!(aa->GetAt(i) == ab->GetAt(i))) return Describe(here, "array strings differ");
    }
    return {};
  }
  std::string result;
  if (CompareIfList<BucketConfig>(a, b, options, here, result) ||
      CompareIfList<BackupJobConfig>(a, b, options, here, result) ||
      CompareIfList<BackupDirectoryConfig>(a, b, options, here, result) ||
      CompareIfList<NetworkShareConfig>(a, b, options, here, result) ||
      CompareIfList<ConfigAmazonAccount>(a, b, options, here, result)) {
    return result;
  }
  if (const auto* ga = dynamic_cast<const ConfigAggregate*>(&a)) {
    const auto* gb = dynamic_cast<const ConfigAggregate*>(&b);
    if (gb == nullptr || ga->GetItemCount() != gb->GetItemCount()) return Describe(here, "groups differ");
    for (int32_t i = 0; i < ga->GetItemCount() && result.empty(); ++i) {
      result = CompareItems(*ga->GetItem(i), *gb->GetItem(i), options, here);
    }
    if (!result.empty()) return result;
    if (const auto* bucket = dynamic_cast<const BucketConfig*>(&a)) {
      return CompareItems(bucket->backendBucketID, dynamic_cast<const BucketConfig&>(b).backendBucketID, options, here);
    }
    if (const auto* file = dynamic_cast<const BaseConfigFile*>(&a)) {
      return CompareItems(file->configEncryptionKey, dynamic_cast<const BaseConfigFile&>(b).configEncryptionKey,
                          options, here);
    }
    return {};
  }
  return Describe(here, "unknown kind");
}

}  // namespace config_compare_detail

// Empty when the trees are equal; else the path of the first difference and
// what differs there.
inline std::string CompareConfigTrees(const ConfigItem& a, const ConfigItem& b, const ConfigCompareOptions& options = {}) {
  return config_compare_detail::CompareItems(a, b, options, "");
}
