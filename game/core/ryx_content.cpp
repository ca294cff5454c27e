// The real games' content values.
#include "ryx_content.h"

namespace ryx {

namespace {

// The three games draw the same skin textures.
constexpr SkinHashes kSkin = {
    {0x9b8ed31f14bcc877, 0xed94593c4721f57b, 0xc7bf988add93700e, 0xd54cfaaf85797701, 0xb1bbf156b1b3e256,
     0x782e3b943a95364c, 0xd04254fdde43edc9, 0xf62e0853a12656ea, 0x91b7ace14de131eb, 0x69cc2513d24a28f6,
     0xd1c0fa5f7a156566, 0x56711f05f624dae8},
    {0xbfc0096910488515, 0x40239154a3f1c691, 0xbb1d0471b237cda1},
    {0xc55ca51015d68ff1, 0x028dd5c0b61b7fb7, 0xd1dc07a4050540f8},
    0x4d50b15f43fd8e85,
    0x0c1fa0b3eb60bd5f,
    0x20bf856d5b687f6f,
    0x0adcc3f5bc9b8d6b,
    0xcc509ce1216889ef,
};

struct Records {
  GameContent ryx{
      {0x0EC7E029992BD7FBull, 0xA0A30D9776046F10ull, 0x13B4C2330ACD0315ull, 0xF59404E8A94AC33Eull}, kSkin};
  GameContent km1{
      {0x9A8DB07C59582E78ull, 0x8BCE0DCC20EC79C8ull, 0x13B4C2330ACD0315ull, 0xF59404E8A94AC33Eull}, kSkin};
  GameContent km2{
      {0x73F4AAEE0ADFE356ull, 0x60B16BB1E7E60F12ull, 0x13B4C2330ACD0315ull, 0xF59404E8A94AC33Eull}, kSkin};
};

}  // namespace

GameContent& game_content(std::string_view id) {
  static Records r;  // made on first use: static initialisers may write it
  return id == "KM1" ? r.km1 : id == "KM2" ? r.km2 : r.ryx;
}

}  // namespace ryx
