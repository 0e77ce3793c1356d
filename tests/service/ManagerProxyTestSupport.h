// Test support of the manager proxy: a transport that records each call
// (its text and the time-out asked for) and answers from a script, and the
// call texts read back into a compact signature.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/CStr.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"

// "mgr.RunBackup(objectHandle:int=5,bucketID:int=7,backupJobID:int=9)": the
// method and every parameter with the tag of its value and, for scalars,
// the value's text; values with children show their tag only.
inline std::string CallSignature(const std::string& text) {
  ZXMLDocument document;
  if (document.Parse(text.c_str(), false) != 1) return "<unparsable>";
  const ZXMLElement* root = document.GetRoot();
  std::string signature = root->FindChild("methodName")->GetText().c_str();
  signature += "(";
  const ZXMLElement* params = root->FindChild("params");
  bool first = true;
  for (const ZXMLElement* param = params == nullptr ? nullptr : params->GetFirstChild(); param != nullptr;
       param = param->GetNextSibling()) {
    if (!first) signature += ",";
    first = false;
    signature += param->GetAttribute("name", "?");
    const ZXMLElement* value = param->FindChild("value");
    const ZXMLElement* typed = value == nullptr ? nullptr : value->GetFirstChild();
    if (typed == nullptr) {
      signature += ":?";
      continue;
    }
    signature += ":";
    signature += typed->GetName();
    if (typed->GetFirstChild() != nullptr) continue;
    const std::string valueText = typed->GetText().c_str();
    signature += "=";
    ZXMLDocument inner;
    if (!valueText.empty() && valueText[0] == '<' && inner.Parse(valueText.c_str(), false) == 1) {
      // A document inside a string: its root element stands for it.
      signature += std::string("<") + inner.GetRoot()->GetName() + ">";
    } else {
      signature += valueText;
    }
  }
  return signature + ")";
}

// The reply text holding the given <param> elements.
inline std::string ReplyText(const std::string& params) {
  return "<?xml version=\"1.0\"?><methodResponse><params>" + params + "</params></methodResponse>";
}
inline std::string Param(const char* name, const std::string& valueXml) {
  return std::string("<param name=\"") + name + "\"><value>" + valueXml + "</value></param>";
}
inline std::string IntParam(const char* name, int value) {
  return Param(name, "<int>" + std::to_string(value) + "</int>");
}
inline std::string BoolParam(const char* name, bool value) {
  return Param(name, std::string("<boolean>") + (value ? "1" : "0") + "</boolean>");
}
inline std::string StringParam(const char* name, const std::string& text) {
  return Param(name, "<string>" + text + "</string>");
}

// Installed as the process's transport by its owner (SetTransport), which
// then keeps a plain pointer to it.
class RecordingTransport : public ZXRTransport {
 public:
  struct Sent {
    std::string text;
    int32_t timeout;
  };
  // Fills the response for a call, or throws.
  using Answer = std::function<void(const ZXRMethodCall& call, ZXRMethodResponse& response)>;

  void Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t timeout) override {
    Answer answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      sent_.push_back({std::string(call.GetText().c_str(), call.GetText().Length()), timeout});
      answer = answer_;
    }
    if (answer) answer(call, response);
  }

  // Every later call is answered with this reply text.
  void AnswerWith(const std::string& reply) {
    SetAnswer([reply](const ZXRMethodCall&, ZXRMethodResponse& response) { response.Deserialize(reply.c_str()); });
  }
  // Every later call fails with this code (a ZVException as a fault or a
  // transport failure would arrive).
  void FailWith(int32_t code) {
    SetAnswer([code](const ZXRMethodCall&, ZXRMethodResponse&) {
      throw ZVException(code, __FILE__, __LINE__, "ServiceSide", "xScripted", nullptr, CStr("scripted failure"));
    });
  }
  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = std::move(answer);
  }

  std::vector<Sent> Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_;
  }
  std::vector<std::string> Signatures() const {
    std::vector<std::string> out;
    for (const Sent& sent : Calls()) out.push_back(CallSignature(sent.text));
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    sent_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<Sent> sent_;
  Answer answer_;
};
