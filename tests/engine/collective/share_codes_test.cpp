/*
 * Encodes artifacts, invites and checkpoints into share codes, decodes them again and compares the
 * results. A code is URL-safe base64 over a JSON envelope with two members: the payload under
 * data, and a checksum taken over the payload's canonical text. The helpers build such envelopes
 * by hand, so that a test can leave a member out or falsify it and then look at the error the
 * decoder raises. The last test pins the canonical text itself, because one differing byte there
 * changes the checksums.
 */
#include "engine/collective/share_codes.h"

#include <cmath>

#include <gmock/gmock.h>

#include "support/base64.h"
#include "support/crypto.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The values are picked for their spelling in canonical text: letters outside ASCII in a value and
// a key, escaped quotes and a line break, reals at both ends of the plain notation, a real zero
// and an integer. 1e15, for instance, has to come out as 1000000000000000.0.
const Json ARTIFACT = Json::parse(R"({
  "participant_name": "Zoë",
  "furthers": {"Ärzte": {"BOUGH_CARE": 0.8}, "clinic": {"BOUGH_CARE": 1e15, "BOUGH_MASTERY": 1e-05}},
  "options": [{"name": "Move", "impact_list": [{"id": "BOUGH_CARE", "severity": "DESTROY", "reason": "a \"b\"\n"}],
               "ie": 0.0, "verdict": "HARD_VETO"}],
  "created_at": "2025-03-01T14:05:09.120000",
  "n": 3
})");

/// The same artifact as another installation encodes it.
constexpr std::string_view ARTIFACT_CODE =
    "eyJjaGVja3N1bSI6ICJlYmUzM2ZmYTQ2NzVkOTVmIiwgImRhdGEiOiB7ImNyZWF0ZWRfYXQiOiAiMjAyNS0wMy0wMVQxNDowNTowOS4xMjAwMDAiL"
    "CAiZnVydGhlcnMiOiB7ImNsaW5pYyI6IHsiQk9VR0hfQ0FSRSI6IDEwMDAwMDAwMDAwMDAwMDAuMCwgIkJPVUdIX01BU1RFUlkiOiAxZS0wNX0sIC"
    "JcdTAwYzRyenRlIjogeyJCT1VHSF9DQVJFIjogMC44fX0sICJuIjogMywgIm9wdGlvbnMiOiBbeyJpZSI6IDAuMCwgImltcGFjdF9saXN0IjogW3s"
    "iaWQiOiAiQk9VR0hfQ0FSRSIsICJyZWFzb24iOiAiYSBcImJcIlxuIiwgInNldmVyaXR5IjogIkRFU1RST1kifV0sICJuYW1lIjogIk1vdmUiLCAi"
    "dmVyZGljdCI6ICJIQVJEX1ZFVE8ifV0sICJwYXJ0aWNpcGFudF9uYW1lIjogIlpvXHUwMGViIn19";

/// Equal members, whatever their order.
std::string same(const Json& value) { return json::canonical(value, json::Layout::TIGHT); }

// Adds no checksum of its own, so the caller decides whether the envelope has one and whether it
// is right.
std::string envelope_code(const Json& envelope) { return base64::encode_url(envelope.dump()); }

// Sixteen hex digits, the first 64 bits of the SHA-256 digest, over the tight canonical text.
// Member order and spacing in the envelope therefore don't affect it.
std::string checksum_of(const Json& payload) {
  return crypto::sha256_hex(json::canonical(payload, json::Layout::TIGHT)).substr(0, 16);
}

// A code that decodes yields a text that none of the expected messages begins with, so a wrongly
// accepted code fails its case. An exception of another type isn't caught here and fails the test.
std::string error_of(std::string_view code, Json (*decode)(std::string_view)) {
  try {
    decode(code);
  } catch (const ShareCodeError& error) {
    return error.what();
  }
  return "(decoded)";
}

TEST(ShareCodes, AnArtifactIsEncodedByteForByteAsPeersDoAndComesBackWhole) {
  EXPECT_EQ(encode_collective_artifact(ARTIFACT), ARTIFACT_CODE);
  // Decodes the fixed code, not the one just made, so reading is checked independently of writing.
  const Json back = decode_collective_artifact(ARTIFACT_CODE);
  EXPECT_EQ(same(back), same(ARTIFACT));
  // The number types are checked on their own because JSON values compare 3 and 3.0 as equal. A
  // decoder that turned the integer into a real would change the canonical text and with it the
  // checksum.
  EXPECT_TRUE(back["n"].is_number_integer());
  EXPECT_TRUE(back["options"][0]["ie"].is_number_float()) << "0.0 stays a real";
}

TEST(ShareCodes, InvitesAndCheckpointsCarryTheirLocalTimeAndRoundTrip) {
  // The last 120 milliseconds show up as .120000, a fraction of six digits behind the local time.
  test::sandbox().clock.freeze_at(1'700'000'000'120);
  const Json options = Json::parse(R"([{"name": "A", "description": ""}, {"name": "B", "description": "b"}])");
  const Json invite = decode_collective_invite(encode_collective_invite("Plan", options, "brief"));
  EXPECT_EQ(same(invite["options"]), same(options));
  EXPECT_EQ(invite["situation"], "brief");
  EXPECT_EQ(invite["created_at"], clock::format_local(clock::ISO_8601) + ".120000");
  const std::string first = encode_collective_invite("Plan", options);
  // The arguments stay the same and the clock alone moves, so the codes differ by their
  // created_at.
  test::sandbox().clock.advance(clock::Seconds(1));
  EXPECT_NE(encode_collective_invite("Plan", options), first);

  const Json node = {{"id", "s1"}, {"round", 2}, {"ci_ie_score", 0.5}, {"rights_iis_found", false}};
  const Json checkpoint = decode_mediation_checkpoint(encode_mediation_checkpoint("s1", node));
  EXPECT_EQ(same(checkpoint["node"]), same(node));
  EXPECT_EQ(checkpoint["session_id"], "s1");
}

TEST(ShareCodes, NonFiniteRealsTravelAsWords) {
  Json artifact = ARTIFACT;
  artifact["options"][0]["ie"] = std::numeric_limits<double>::quiet_NaN();
  artifact["furthers"]["clinic"]["BOUGH_CARE"] = -std::numeric_limits<double>::infinity();
  const std::string code = encode_collective_artifact(artifact);
  // JSON has no literal for NaN. The word stands bare, without quotes, and a strict JSON parser
  // would reject it.
  EXPECT_THAT(base64::decode_url(code), HasSubstr("\"ie\": NaN"));
  const Json back = decode_collective_artifact(code);
  // NaN is unequal to itself, so it needs isnan, whereas the infinity below can be compared
  // directly.
  EXPECT_TRUE(std::isnan(back["options"][0]["ie"].get<double>()));
  EXPECT_EQ(back["furthers"]["clinic"]["BOUGH_CARE"], -std::numeric_limits<double>::infinity());
}

TEST(ShareCodes, AnEnvelopeWrittenWithOtherSpacingOrOrderStillReads) {
  const Json payload = decode_collective_artifact(ARTIFACT_CODE);
  // The data comes before the checksum, an unknown member is added and the dump is indented by
  // two. The code still passes, since the checksum is computed from the parsed payload and not
  // from the envelope's bytes.
  const Json reordered = {{"data", payload}, {"checksum", checksum_of(payload)}, {"note", "ignored"}};
  EXPECT_EQ(same(decode_collective_artifact(base64::encode_url(reordered.dump(2)))), same(ARTIFACT));

  std::string wrapped = "  ";
  // Pieces of 60 characters, each with a line break behind it, as a mail program might wrap them.
  // substr shortens the last piece by itself.
  for (std::size_t at = 0; at < ARTIFACT_CODE.size(); at += 60)
    wrapped += std::string(ARTIFACT_CODE.substr(at, 60)) + "\r\n";
  EXPECT_EQ(same(decode_collective_artifact(wrapped)), same(ARTIFACT)) << "line breaks and blanks are skipped";
  std::string classic(ARTIFACT_CODE);
  std::ranges::replace(classic, '-', '+');
  std::ranges::replace(classic, '_', '/');
  EXPECT_EQ(same(decode_collective_artifact(classic)), same(ARTIFACT));
}

TEST(ShareCodes, DamagedCodesAreRefusedWithTheirKindsMessage) {
  const Json payload = ARTIFACT;
  // The checksum is taken before the name changes from Zoë to Zoe, so it no longer fits the data.
  Json edited = {{"checksum", checksum_of(payload)}, {"data", payload}};
  edited["data"]["participant_name"] = "Zoe";
  const std::string code(ARTIFACT_CODE);
  const Json options = Json::parse(R"([{"name": "A"}, {"name": "B"}])");
  struct Case {
    std::string name;
    std::string code;
    Json (*decode)(std::string_view);
    std::string message;
  };
  // The cases follow the decoder's stages: base64 and JSON, then the two envelope members, then
  // the checksum, then the required fields. With both members missing, data is the one reported.
  // In "data no object" the checksum does fit the text x, so that case gets as far as the field
  // check. "{}" encodes to "e30=", and its first three characters lack the padding.
  const std::vector<Case> cases{
      {"cut short", code.substr(0, code.size() - 8), decode_collective_artifact, "malformed artifact: "},
      {"lost padding", base64::encode_url("{}").substr(0, 3), decode_collective_artifact, "malformed artifact: "},
      {"non-breaking space", code.substr(0, 10) + "\u00a0" + code.substr(10), decode_collective_artifact,
       "malformed artifact: "},
      {"not json", base64::encode_url("{\"data\": 1,"), decode_collective_invite, "malformed invite: "},
      {"not utf-8", base64::encode_url("\"\xff\""), decode_collective_artifact, "malformed artifact: "},
      {"no object", base64::encode_url("[1]"), decode_mediation_checkpoint, "malformed checkpoint: "},
      {"no checksum", envelope_code({{"data", payload}}), decode_collective_artifact, "malformed artifact: 'checksum'"},
      {"neither", envelope_code(Json::object()), decode_collective_artifact, "malformed artifact: 'data'"},
      {"edited", envelope_code(edited), decode_collective_artifact,
       "checksum mismatch — artifact is corrupted or was edited"},
      {"capital checksum", envelope_code({{"checksum", text::upper(checksum_of(payload))}, {"data", payload}}),
       decode_collective_artifact, "checksum mismatch — artifact is corrupted or was edited"},
      {"checksum not text", envelope_code({{"checksum", 1}, {"data", payload}}), decode_mediation_checkpoint,
       "checksum mismatch — checkpoint is corrupted or was edited"},
      {"data no object", envelope_code({{"checksum", checksum_of("x")}, {"data", "x"}}), decode_collective_artifact,
       "missing required fields (participant_name, options)"},
      {"another kind", code, decode_collective_invite, "missing required fields (project_name, options)"},
      {"empty options", encode_collective_invite("Plan", Json::array()), decode_collective_invite,
       "missing required fields (project_name, options)"},
      {"no project", encode_collective_invite("", options), decode_collective_invite,
       "missing required fields (project_name, options)"},
      {"no node", encode_collective_artifact({{"session_id", "s"}}), decode_mediation_checkpoint,
       "missing required fields (session_id, node)"},
  };
  for (const Case& damaged : cases) {
    // Only the start is compared, because the parser's own wording may follow a "malformed"
    // prefix.
    EXPECT_THAT(error_of(damaged.code, damaged.decode), StartsWith(damaged.message)) << damaged.name;
  }
  // An empty list of options is a valid artifact, while an invite with one is refused above. The
  // field has to exist here, not to hold something.
  EXPECT_EQ(decode_collective_artifact(
                encode_collective_artifact({{"participant_name", "a"}, {"options", Json::array()}}))["options"],
            Json::array());
}

TEST(CanonicalText, RealsControlsAndKeysAreWrittenAsPeersWriteThem) {
  // The reals sit on both sides of the switch in notation: 0.0001 and 1e15 are written out, 1e-05
  // and 1e16 take an exponent with a sign and at least two digits. Minus zero keeps its sign.
  const Json value = Json::parse(R"({"b": [0.5, 1.0, 0.0001, 1e15, 1e16, 2.5e16, 1e-05, -0.0, 7, -3],
                                      "a\u007f\u0001": "\ud83d\ude00/\b\t", "A": {}, "é": []})");
  // Keys are sorted, so A comes first and é last. Everything outside printable ASCII is escaped,
  // including 7f, and the emoji becomes a surrogate pair, but the slash stays as it is.
  EXPECT_EQ(
      json::canonical(value, json::Layout::TIGHT),
      R"({"A":{},"a\u007f\u0001":"\ud83d\ude00/\b\t","b":[0.5,1.0,0.0001,1000000000000000.0,1e+16,2.5e+16,1e-05,-0.0,7,-3],"\u00e9":[]})");
  // The spaced layout sorts the keys too and differs in the blank after each comma and colon.
  EXPECT_EQ(json::canonical(Json::parse(R"({"b": [1, 2], "a": null})"), json::Layout::SPACED),
            R"({"a": null, "b": [1, 2]})");
}

}  // namespace
}  // namespace orrivane
