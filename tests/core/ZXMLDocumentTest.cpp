#include "core/ZXMLDocument.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ZorvikTrace.h"
#include "support/RecordingEventSink.h"
#include "support/MemoryLimitedChild.h"
#include "support/ScopedTempFolder.h"
#include "support/ZXRTestSupport.h"

namespace {

std::string Text(const ZXMLElement* e) { return e != nullptr ? Str(e->GetText()) : std::string("<none>"); }

constexpr char kListing[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
    "<Name>bucket</Name><Contents><Key>a.txt</Key><Size>12</Size></Contents></ListBucketResult>";
constexpr char kS3Namespace[] = "http://s3.amazonaws.com/doc/2006-03-01/";

// --- parsing -----------------------------------------------------------------------

TEST(ZXMLDocumentParse, NamespacedNamesAreTheUriFollowedByTheLocalName) {
  ZXMLDocument withNs;
  ASSERT_EQ(withNs.Parse(kListing, true), 1);
  const std::string root = std::string(kS3Namespace) + "ListBucketResult";
  EXPECT_EQ(withNs.GetRoot()->GetName(), root);
  EXPECT_EQ(withNs.GetRoot()->GetAttributeCount(), 0);
  const std::string contents = std::string(kS3Namespace) + "Contents";
  const std::string key = std::string(kS3Namespace) + "Key";
  EXPECT_EQ(Text(withNs.FindElement(nullptr, (root + "\\" + contents + "\\" + key).c_str())), "a.txt");

  ZXMLDocument plain;
  ASSERT_EQ(plain.Parse(kListing, false), 1);
  EXPECT_STREQ(plain.GetRoot()->GetName(), "ListBucketResult");
  EXPECT_STREQ(plain.GetRoot()->GetAttribute("xmlns", nullptr), kS3Namespace);
  EXPECT_EQ(Text(plain.FindElement(nullptr, "listbucketresult\\CONTENTS\\key")), "a.txt");
}

TEST(ZXMLDocumentParse, TextIsAllCharacterDataDirectlyInsideTheElement) {
  ZXMLDocument doc;
  ASSERT_EQ(doc.Parse("<?xml version=\"1.0\"?><!DOCTYPE r><r>x<e/>y<!-- c --><?pi d?>"
                      "<![CDATA[<z>]]>&amp;&#65;\n <f> in </f></r>",
                      false),
            1);
  EXPECT_EQ(Text(doc.GetRoot()), "xy<z>&A\n ");
  EXPECT_EQ(Text(doc.FindElement(nullptr, "r\\f")), " in ");
  EXPECT_EQ(doc.GetRoot()->GetChildCount(), 2);
}

TEST(ZXMLDocumentParse, FailureKeepsExpatsCodeAndTheNextParseStartsAfresh) {
  ZXMLDocument doc;
  EXPECT_NE(doc.Parse("<a><b></a>", true), 1);
  EXPECT_EQ(doc.GetLastError(), XML_ERROR_TAG_MISMATCH);
  EXPECT_STREQ(ZXMLDocument::GetErrorString(doc.GetLastError()), "mismatched tag");
  EXPECT_NE(doc.Parse("<a>", true), 1);  // only the final call finds it unclosed
  EXPECT_EQ(doc.GetLastError(), XML_ERROR_NO_ELEMENTS);
  ASSERT_EQ(doc.Parse("<c>ok</c>", true), 1);
  EXPECT_EQ(doc.GetLastError(), 0);
  EXPECT_EQ(Text(doc.FindElement(nullptr, "c")), "ok");
  EXPECT_STREQ(ZXMLDocument::GetErrorString(0), "");
  EXPECT_STREQ(ZXMLDocument::GetErrorString(41), "");
}

TEST(ZXMLDocumentParse, NestingDeeperThanTheLimitAbortsTheParse) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  ZXMLDocument doc;
  EXPECT_EQ(doc.Parse(nested(ZXMLDocument::kMaxDepth).c_str(), false), 1);
  EXPECT_NE(doc.Parse(nested(ZXMLDocument::kMaxDepth + 1).c_str(), false), 1);
  EXPECT_EQ(doc.GetLastError(), XML_ERROR_ABORTED);
  EXPECT_NE(doc.Parse(nested(200000).c_str(), true), 1);
  EXPECT_EQ(doc.GetLastError(), XML_ERROR_ABORTED);
}

TEST(ZXMLDocumentParse, EntityExpansionBombIsRefused) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  char previous = 'a';
  for (char e = 'b'; e <= 'k'; ++e) {
    bomb += std::string("<!ENTITY ") + e + " \"";
    for (int i = 0; i < 10; ++i) bomb += std::string("&") + previous + ";";
    bomb += "\">";
    previous = e;
  }
  bomb += "]><r>&k;</r>";
  ZXMLDocument doc;
  EXPECT_NE(doc.Parse(bomb.c_str(), false), 1);
}

TEST(ZXMLDocumentParse, LongTextArrivingInManyPiecesIsWhole) {
  // Every entity reference is delivered as a piece of its own.
  std::string body;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    body += "ab&amp;";
    expected += "ab&";
  }
  ZXMLDocument doc;
  ASSERT_EQ(doc.Parse(("<r><x>1</x>" + body + "</r>").c_str(), false), 1);
  EXPECT_EQ(Text(doc.GetRoot()), expected);
  // Grown in place, the text costs about its own size in the arena, not the
  // sum of its copies.
  EXPECT_LT(doc.GetArena().GetBlockCount(), 12);
}

// --- memory bounds -------------------------------------------------------------------

// "<r>", count times "<a/>" and a line break, "</r>": text between children.
std::string ChildrenWithLineBreaks(int count) {
  std::string text = "<r>";
  for (int i = 0; i < count; ++i) text += "<a/>\n";
  return text + "</r>";
}

TEST(ZXMLDocumentBounds, TextBetweenManyChildrenTakesLinearMemory) {
  // About 2 MB. Copying the whole text again for every line break would
  // take some 80 GB here.
  constexpr int kChildren = 400000;
  constexpr int64_t kBudget = int64_t{64} << 20;
  const std::string text = ChildrenWithLineBreaks(kChildren);
  auto parse = [&text]() -> int {
    ZXMLDocument doc;
    if (doc.Parse(text.c_str(), false) != 1) return 1;
    const ZXMLElement* root = doc.GetRoot();
    if (root->GetChildCount() != kChildren) return 2;
    if (std::string(root->GetTextData(), static_cast<size_t>(root->GetTextLength())) != std::string(kChildren, '\n')) {
      return 3;
    }
    return doc.GetArena().GetTotalBytes() < kBudget ? 0 : 4;
  };
  if (MemoryLimitEnforced()) {
    EXPECT_EQ(RunWithMemoryLimit(kBudget, parse), 0);
  } else {
    // Sanitizers reserve too much address space for a limit: the arena's own
    // count stands in for it.
    EXPECT_EQ(parse(), 0);
  }
}

TEST(ZXMLDocumentBounds, ADocumentPastTheMemoryLimitAbortsTheParse) {
  constexpr int64_t kLimit = int64_t{1} << 20;
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"many elements", ChildrenWithLineBreaks(40000)},
      {"one long text", "<r>" + std::string(2 << 20, 'x') + "</r>"},
      {"long text in many pieces", "<r>" + std::string(600000, '\n') + "</r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ZXMLDocument doc;
    doc.SetMemoryLimit(kLimit);
    EXPECT_NE(doc.Parse(c.text.c_str(), false), 1);
    EXPECT_EQ(doc.GetLastError(), XML_ERROR_ABORTED);
    EXPECT_LE(doc.GetArena().GetTotalBytes(), kLimit);

    ZXMLDocument roomy;  // the default limit takes each of them
    EXPECT_EQ(roomy.Parse(c.text.c_str(), false), 1);
  }
}

// --- control characters ----------------------------------------------------------------

TEST(ZXMLDocumentRepair, EscapedReferencesAreRepairedAsTheWriterMeantThem) {
  struct Case {
    const char* escaped;  // as it stands in the element and the attribute
    const char* read;
  };
  const Case cases[] = {
      {"a&amp;#x1;b", "a\x01" "b"},        // control character XML refuses: the byte
      {"&amp;#x1f;&amp;#x0B;", "\x1f\x0b"},  // either case of hex digits
      {"&amp;#x41;", "&#x41;"},             // XMLEncode never escapes an allowed character so:
      {"&amp;#xA;", "&#xA;"},               // the literal text
      {"&amp;#xZZ;", "&#xZZ;"},             // no reference: the literal text
      {"&amp;#x0;", "&#x0;"},               // no character: the literal text
      {"&amp;#xD800;", "&#xD800;"},
      {"&amp;#x1", "&#x1"},
      {"&amp;amp;#x1;", "&amp;#x1;"},       // escaped twice: once undone
  };
  for (const Case& c : cases) {
    const std::string xml = std::string("<r v=\"") + c.escaped + "\">" + c.escaped + "</r>";
    ZXMLDocument doc;
    ASSERT_EQ(doc.Parse(xml.c_str(), true), 1) << xml;
    EXPECT_EQ(Text(doc.GetRoot()), c.read) << xml;
    EXPECT_STREQ(doc.GetRoot()->GetAttribute("V", nullptr), c.read) << xml;
    EXPECT_EQ(doc.GetRoot()->GetTextLength(), static_cast<int32_t>(std::strlen(c.read)));
  }
}

TEST(ZXMLDocumentRepair, ControlCharactersRoundTripThroughTheWriter) {
  std::string all;
  for (int c = 1; c < 0x20; ++c) all += static_cast<char>(c);
  all += "<&>\"'";
  ZXMLDocument built;
  ZXMLElement* root = built.AddElement(nullptr, "root", nullptr);
  const char* attributes[] = {"value", all.c_str(), nullptr, nullptr};
  root->AddChild("child", all.c_str(), attributes);

  ZXMLDocument read;
  ASSERT_EQ(read.Parse(built.ToString().c_str(), true), 1) << Str(built.ToString());
  std::string expected;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') continue;  // CR LF is written as one LF
    expected += all[i];
  }
  EXPECT_EQ(Text(read.FindElement(nullptr, "root\\child")), expected);
  EXPECT_EQ(read.FindElement(nullptr, "root\\child")->GetAttribute("value", ""), expected);
}

TEST(ZXMLDocumentRepair, TheOtherParsersTakeTheTextAsItIs) {
  ScopedTempFolder folder;
  ZXMLDocument doc;
  ASSERT_TRUE(doc.ParseFile(folder.WriteFile("c.xml", "<r>&amp;#x1;</r>").c_str()));
  EXPECT_EQ(Text(doc.GetRoot()), "&#x1;");
}

// --- files -------------------------------------------------------------------------

TEST(ZXMLDocumentFile, ParsesAFileLargerThanOnePiece) {
  std::string text(3 * ZXMLDocument::kFilePieceSize + 17, 'x');
  text[ZXMLDocument::kFilePieceSize - 1] = 'Y';  // the last byte of the first piece
  ScopedTempFolder folder;
  const std::string path =
      folder.WriteFile("s.xml", "<?xml version=\"1.0\"?>\n<settings mode=\"1\"><item>" + text + "</item></settings>");
  ZXMLDocument doc;
  ASSERT_TRUE(doc.ParseFile(path.c_str()));
  EXPECT_EQ(doc.GetLastError(), 0);
  EXPECT_STREQ(doc.GetRoot()->GetAttribute("MODE", ""), "1");
  EXPECT_EQ(Text(doc.FindElement(nullptr, "settings\\item")), text);
}

TEST(ZXMLDocumentFile, MissingFileChangesNothingAndBadXmlFails) {
  ZXMLDocument doc;
  ASSERT_EQ(doc.Parse("<kept/>", true), 1);
  ScopedTempFolder folder;
  EXPECT_FALSE(doc.ParseFile((folder / "no-such-file.xml").c_str()));
  EXPECT_STREQ(doc.GetRoot()->GetName(), "kept");
  EXPECT_EQ(doc.GetLastError(), 0);

  EXPECT_FALSE(doc.ParseFile(folder.WriteFile("bad.xml", "<a><b></a>").c_str()));
  EXPECT_EQ(doc.GetLastError(), XML_ERROR_TAG_MISMATCH);
}

// --- paths and lookups ---------------------------------------------------------------

TEST(ZXMLDocumentFind, PathsTable) {
  ZXMLDocument doc;
  ASSERT_EQ(doc.Parse("<MethodCall><methodName>m</methodName><params><param n=\"1\"/><Param n=\"2\"/></params>"
                      "<array><data>first</data></array><array><data>second</data></array></MethodCall>",
                      false),
            1);
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"methodCall", ""},                      // the root, case ignored
      {"METHODCALL\\methodname", "m"},
      {"methodCall\\params\\param", ""},
      {"methodCall\\", nullptr},               // a path ending in a backslash
      {"methodCall\\nothing", nullptr},
      {"params", nullptr},                     // must start at the root
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const ZXMLElement* e = doc.FindElement(nullptr, c.path);
    if (c.text == nullptr) {
      EXPECT_EQ(e, nullptr) << c.path;
    } else {
      ASSERT_NE(e, nullptr) << c.path;
      EXPECT_EQ(Text(e), c.text) << c.path;
    }
  }
  const ZXMLElement* root = doc.GetRoot();
  const ZXMLElement* params = doc.FindElement(root, "params");
  ASSERT_NE(params, nullptr);
  EXPECT_STREQ(doc.FindElement(root, "PARAMS\\param")->GetAttribute("n", ""), "1");
  EXPECT_STREQ(params->FindChild("PARAM")->GetAttribute("N", "none"), "1");
  EXPECT_STREQ(params->FindChild("param")->GetAttribute("missing", "none"), "none");
  EXPECT_EQ(Text(root->FindArrayData()), "first");

  ZXMLDocument empty;
  EXPECT_EQ(empty.FindElement(nullptr, "a"), nullptr);
}

TEST(ZXMLDocumentFind, ASegmentOfAThousandAndTwentyFourCharactersFindsNothing) {
  const std::string name(1023, 'n');
  ZXMLDocument doc;
  doc.AddElement(nullptr, name.c_str(), "x");
  EXPECT_NE(doc.FindElement(nullptr, name.c_str()), nullptr);
  const std::string longer(1024, 'n');
  ZXMLDocument other;
  other.AddElement(nullptr, longer.c_str(), "x");
  EXPECT_EQ(other.FindElement(nullptr, longer.c_str()), nullptr);
}

TEST(ZXMLDocumentPool, EachNameIsStoredOnce) {
  std::string xml = "<list>";
  for (int i = 0; i < 1000; ++i) xml += "<entry Name=\"n\"><name>x</name></entry>";
  xml += "</list>";
  ZXMLDocument doc;
  ASSERT_EQ(doc.Parse(xml.c_str(), true), 1);
  EXPECT_EQ(doc.GetStringPool().GetCount(), 4);  // list, entry, Name, name
  const ZXMLElement* first = doc.GetRoot()->GetFirstChild();
  const ZXMLElement* second = first->GetNextSibling();
  EXPECT_EQ(first->GetName(), second->GetName());
  EXPECT_EQ(first->GetFirstAttribute()->GetName(), second->GetFirstAttribute()->GetName());
}

// --- writing -----------------------------------------------------------------------

TEST(ZXMLDocumentWrite, GoldenLayout) {
  ZXMLDocument doc;
  EXPECT_EQ(Str(doc.ToString()), "");
  ZXMLElement* root = doc.AddElement(nullptr, "settings", nullptr);
  const char* attributes[] = {"version", "3", "note", "a<b", "gone", nullptr, "never", "x"};
  ZXMLElement* job = doc.AddElement(root, "job", "1 > 0");
  job->AddChild("name", "Daily & weekly", attributes);
  job->AddChild("empty", "", nullptr);
  doc.AddElement(nullptr, "path", "C:\tdata");  // no parent: a child of the root
  doc.AddElement(root, "quote", "it's \"q\" ]]> end");
  EXPECT_EQ(Str(doc.ToString()),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
            "\n<settings>"
            "\n<job>1 > 0"
            "\n<name version=\"3\" note=\"a&lt;b\">Daily &amp; weekly</name>"
            "\n<empty></empty>"
            "\n</job>"
            "\n<path>C:&#x9;data</path>"
            "\n<quote>it&apos;s &quot;q&quot; ]]&gt; end</quote>"
            "\n</settings>");
  CStr sub;
  job->WriteTo(sub);
  EXPECT_EQ(Str(sub).rfind("\n<job>1 > 0", 0), 0u);

  ZXMLDocument reread;
  ASSERT_EQ(reread.Parse(doc.ToString().c_str(), true), 1);
  EXPECT_EQ(Text(reread.FindElement(nullptr, "settings\\quote")), "it's \"q\" ]]> end");
  EXPECT_EQ(Text(reread.FindElement(nullptr, "settings\\path")), "C:\tdata");
}

TEST(ZXMLDocumentWrite, TextThatIsNotUtf8IsConvertedWhenAdded) {
  ZXMLDocument doc;
  ZXMLElement* e = doc.AddElement(nullptr, "r", "caf\xE9");
  EXPECT_EQ(Text(e), "caf\xC3\xA9");  // the C locale's fallback: ISO 8859-1
  ZXMLDocument reread;
  ASSERT_EQ(reread.Parse(doc.ToString().c_str(), true), 1);
  EXPECT_EQ(Text(reread.GetRoot()), "caf\xC3\xA9");
}

TEST(ZXMLDocumentWrite, AppendTextGrowsTheTextOfABuiltElement) {
  ZXMLDocument doc;
  ZXMLElement* a = doc.AddElement(nullptr, "a", "x");
  ZXMLElement* b = doc.AddElement(a, "b", nullptr);
  EXPECT_TRUE(a->AppendText("yz", 2));
  EXPECT_TRUE(b->AppendText("1", 1));
  EXPECT_TRUE(a->AppendText("!", 1));
  EXPECT_TRUE(b->AppendText("23", 2));
  EXPECT_EQ(Text(a), "xyz!");
  EXPECT_EQ(Text(b), "123");
  EXPECT_EQ(Str(doc.ToString()), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<a>xyz!\n<b>123</b>\n</a>");
}

}  // namespace

TEST(ZXMLDocumentTrace, AFailedParseNeverTracesTheText) {
  RecordingEventSink sink;
  TraceLevelScope level(3);
  ZXMLDocument document;
  EXPECT_NE(document.Parse("<GlobalConfig><configEncryptionKey>s3cr3t-key</wrong></GlobalConfig>", false), 1);
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("XML Parse failed: ", 0), 0u);
  EXPECT_EQ(lines[0].find("s3cr3t"), std::string::npos);
}
