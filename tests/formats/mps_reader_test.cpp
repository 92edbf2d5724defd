/*
 * Tests read_mps and read_model by reading MPS text into a Model and checking its fields,
 * fingerprints and exact error messages. read_text wraps a string in an istringstream, so every
 * inline text goes through the same stream path as a file does. kFree and kFixed spell one small
 * model in the free and fixed layouts. Several tests compare other texts to kFree by fingerprint.
 * The data-file test pins one model_digest per public file. The error tests pin the message text,
 * including the line number the reader reports.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

Model read_text(const std::string& text) {
  std::istringstream input(text);
  return read_mps(input);
}

// Free layout. The NAME line keeps only its first word, demo. The line "rl 4" has no column name
// and adds to y, the column read last, as the expected matrix shows. The RHS 7 on the objective
// row becomes the offset -7. The range -4 on the L row rl turns its right-hand side 10 into the
// interval [6, 10].
const char* const kFree =
    "NAME          demo extra words\n"
    "ROWS\n"
    " N  cost\n"
    " E  e1\n"
    " L  l1\n"
    " G  g1\n"
    " L  rl\n"
    "COLUMNS\n"
    "    x         cost      1.0         e1        2.0\n"
    "    x         l1        1.0\n"
    "    y         cost      -3          g1        1.0\n"
    "    rl        4\n"
    "RHS\n"
    "    rhs       e1        5           l1        10\n"
    "    rhs       g1        2           rl        10\n"
    "    rhs       cost      7\n"
    "RANGES\n"
    "    rng       rl        -4\n"
    "BOUNDS\n"
    " UP bnd       x         8\n"
    " MI bnd       y\n"
    "ENDATA\n";

// The same model in fixed columns, with spaces inside names.
const char* const kFixed =
    "NAME          demo\n"
    "ROWS\n"
    " N  cost\n"
    " E  row e1\n"
    " L  row l1\n"
    " G  row g1\n"
    " L  row rl\n"
    "COLUMNS\n"
    "    colx      cost               1.0   row e1             2.0\n"
    "    colx      row l1             1.0\n"
    "    column y  cost                -3   row g1             1.0\n"
    "              row rl               4\n"
    "RHS\n"
    "    rhs set   row e1               5   row l1              10\n"
    "    rhs set   row g1               2   row rl              10\n"
    "    rhs set   cost                 7\n"
    "RANGES\n"
    "    rng       row rl              -4\n"
    "BOUNDS\n"
    " UP bnd       colx                 8\n"
    " MI           column y\n"
    "ENDATA\n";

// Every public MPS and QPS model reads to the very model it has always read
// to, bit for bit: a faster reader must not change a single name or number.
TEST(MpsReader, PublicModelsReadBitForBitAsBefore) {
  PELMORIX_REQUIRE_DATA();
  struct Pin {
    const char* file;
    std::uint64_t digest;
  };
  // Each file is paired with the model_digest of the model read from it. The loop fails on any
  // file whose digest differs and names that file.
  const Pin pins[] = {
      {"large/cre-b.mps", 0xf31d1eac1a6a6d35ULL},
      {"large/dfl001.mps", 0xa5b79c5f04598debULL},
      {"large/fit2p.mps", 0x436338e31cdb6410ULL},
      {"large/ken-13.mps", 0x5f0c6ba30f6c6029ULL},
      {"large/ken-18.mps", 0x1df35eb5c39bce08ULL},
      {"large/osa-30.mps", 0x699f418f19aa7d6dULL},
      {"large/pds-20.mps", 0x2ff797e7eb151979ULL},
      {"large/pilot87.mps", 0x15eb03e42230828fULL},
      {"large/qap12.mps", 0x1f78687a14e6df65ULL},
      {"lp/ds_exmip1.mps", 0xbc1b2035a27ee994ULL},
      {"lp/plan.mps", 0x1ab5838ea60aafd2ULL},
      {"maros/aug3dc.qps", 0xb0e819c841f93c21ULL},
      {"maros/dual1.qps", 0xdba693d4b9ea6c62ULL},
      {"maros/dualc1.qps", 0x66b62402a6c241e4ULL},
      {"maros/genhs28.qps", 0xc4b124457b7860beULL},
      {"maros/hs118.qps", 0xe0d87350f82dffa7ULL},
      {"maros/hs21.qps", 0x28744569ff0e5ce3ULL},
      {"maros/hs35.qps", 0x058bddfed7f65588ULL},
      {"maros/hs35mod.qps", 0x54f7ce43efa97c65ULL},
      {"maros/hs51.qps", 0x9aecd5d30d9a4c18ULL},
      {"maros/hs53.qps", 0x2284a9197646f87aULL},
      {"maros/hs76.qps", 0x06c8f8031e3f2d34ULL},
      {"maros/laser.qps", 0x61f0267b524fcc33ULL},
      {"maros/primal1.qps", 0xa28340bdfb8a076cULL},
      {"maros/qadlittl.qps", 0x275225a20f745961ULL},
      {"maros/qafiro.qps", 0xb161de3178f8ef0fULL},
      {"maros/qbandm.qps", 0x31d9f38a8ac0e804ULL},
      {"maros/qpcblend.qps", 0x382f042361cde4abULL},
      {"maros/qptest.qps", 0xc60e69439d2b9c9dULL},
      {"maros/qsc205.qps", 0x550e9ead1254aa28ULL},
      {"maros/qscagr7.qps", 0xc18bf5a49c2da839ULL},
      {"maros/qscsd1.qps", 0x722f76357aa165c5ULL},
      {"maros/qshare1b.qps", 0xbd04fc6b0f5219abULL},
      {"maros/stadat1.qps", 0xdfdbf73fe60dd42fULL},
      {"maros/tame.qps", 0x5e49da67ab6eab30ULL},
      {"maros/zecevic2.qps", 0xbded919f0173ecdeULL},
      {"miplib/bell3a.mps", 0xb13df65143685f3eULL},
      {"miplib/blend2.mps", 0xdb876329fbc5ef33ULL},
      {"miplib/egout.mps", 0xb574728fb89dba59ULL},
      {"miplib/enigma.mps", 0xce98c0109dc7dc14ULL},
      {"miplib/fixnet6.mps", 0x5cf972289855f730ULL},
      {"miplib/flugpl.mps", 0xa2059dd1d787eb4eULL},
      {"miplib/gt2.mps", 0x734f6d8be9be517eULL},
      {"miplib/khb05250.mps", 0x4683d29aaeb5c2baULL},
      {"miplib/lseu.mps", 0xb6ece37235f23335ULL},
      {"miplib/misc03.mps", 0x6c0b49e726e4a39aULL},
      {"miplib/noswot.mps", 0x5226f72df63134a2ULL},
      {"miplib/p0033.mps", 0xd93ccd31ecb3de4eULL},
      {"miplib/p0201.mps", 0x69aa71373da72de2ULL},
      {"miplib/p0548.mps", 0x030c6ab219e8b28fULL},
      {"miplib/pk1.mps", 0xb1bbb3f8e0d096caULL},
      {"miplib/stein27.mps", 0xde94dd17ecb7d79eULL},
      {"miplib/vpm1.mps", 0x1c7bc567191da2bbULL},
      {"netlib/25fv47.mps", 0x88b988f39cef1585ULL},
      {"netlib/80bau3b.mps", 0x1ff9e70f6769bc6bULL},
      {"netlib/adlittle.mps", 0x631ef6ae6fe962c1ULL},
      {"netlib/afiro.mps", 0x9226d618a51e0019ULL},
      {"netlib/agg.mps", 0xbe8e1c520408e8a2ULL},
      {"netlib/bandm.mps", 0xd4503ca454e0d291ULL},
      {"netlib/beaconfd.mps", 0x3df85edcba0fd026ULL},
      {"netlib/blend.mps", 0x28bb7116bdd55ae4ULL},
      {"netlib/brandy.mps", 0x6f4b91c95fc6fc7fULL},
      {"netlib/capri.mps", 0xd96c5824b809dae1ULL},
      {"netlib/degen2.mps", 0xe17f3d7e8397ab8bULL},
      {"netlib/e226.mps", 0xb87e51c6652179a3ULL},
      {"netlib/finnis.mps", 0x73f552ba4c7c9408ULL},
      {"netlib/grow15.mps", 0x906b3e557c1b022aULL},
      {"netlib/grow7.mps", 0xa00932055453b465ULL},
      {"netlib/israel.mps", 0x4cde6e52a208110eULL},
      {"netlib/kb2.mps", 0x4cce26c99341e6a5ULL},
      {"netlib/ken-07.mps", 0x1da9815d2c59fa85ULL},
      {"netlib/pds-02.mps", 0x146ef9a6b21a6728ULL},
      {"netlib/sc105.mps", 0xfed2eb859fdb2c5aULL},
      {"netlib/sc205.mps", 0xbcb0be7fda8467aaULL},
      {"netlib/sc50a.mps", 0x52aa593e30af8d41ULL},
      {"netlib/sc50b.mps", 0xbb72ebbd17ad3158ULL},
      {"netlib/scagr25.mps", 0x2e9530a7cb547941ULL},
      {"netlib/scagr7.mps", 0x0ad26dbfefe57ecdULL},
      {"netlib/scfxm1.mps", 0x381d95b599aaa759ULL},
      {"netlib/scsd1.mps", 0x80efd54f153f2cdeULL},
      {"netlib/sctap1.mps", 0x1071b364846f6baeULL},
      {"netlib/seba.mps", 0xd683590dda079bcfULL},
      {"netlib/share1b.mps", 0x0b344ae0aa1f340dULL},
      {"netlib/share2b.mps", 0x8d9eb73cf5bebb60ULL},
      {"netlib/ship04s.mps", 0xf3f255592b9c7593ULL},
      {"netlib/ship08s.mps", 0x8a87773dbde0583eULL},
      {"netlib/standata.mps", 0x4ef4e7f5d84be71eULL},
      {"netlib/standmps.mps", 0x5fe0f95099262322ULL},
      {"netlib/stocfor1.mps", 0x2975852abeecd669ULL},
      {"netlib/vtp.base.mps", 0x3970cef97292a932ULL},
      {"netlib/woodw.mps", 0x23db708c611a1d09ULL},
      {"qplib/QPLIB_8616.qps", 0x746bc49d47e3848aULL},
      {"qplib/QPLIB_8938.qps", 0xdce5019b9a808588ULL},
  };
  for (const Pin& pin : pins) {
#ifdef PELMORIX_SANITIZED
    // strncmp over six bytes matches exactly the prefix "large/", so only files in that directory
    // are skipped.
    if (std::strncmp(pin.file, "large/", 6) == 0) continue;  // left to the optimised build
#endif
    // The data path is joined under testing::data_dir() and handed to read_model as one string,
    // for .mps and .qps files alike.
    const Model model = read_model((testing::data_dir() / pin.file).string());
    EXPECT_EQ(testing::model_digest(model), pin.digest) << pin.file;
  }
}

// The matrix is stored by rows. row_ptr {0,1,2,3,4} gives one entry per row: x (column 0) sits in
// e1 and l1, and y (column 1) in g1 and rl. e1 is the equality [5, 5], l1 has no lower side and g1
// no upper side. x keeps its default lower bound 0 under UP 8, while MI gives y a lower bound of
// minus infinity.
TEST(MpsReader, FreeLayoutModel) {
  const Model model = read_text(kFree);
  EXPECT_EQ(model.name, "demo");
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(model.row_names, (std::vector<std::string>{"e1", "l1", "g1", "rl"}));
  EXPECT_EQ(model.c, (std::vector<double>{1.0, -3.0}));
  EXPECT_EQ(model.offset, -7.0);
  EXPECT_EQ(model.row_lower, (std::vector<double>{5, -kInf, 2, 6}));
  EXPECT_EQ(model.row_upper, (std::vector<double>{5, 10, kInf, 10}));
  EXPECT_EQ(model.col_lower, (std::vector<double>{0, -kInf}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{8, kInf}));
  EXPECT_EQ(model.A.row_ptr, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(model.A.col_idx, (std::vector<std::int64_t>{0, 0, 1, 1}));
  EXPECT_EQ(model.A.values, (std::vector<double>{2, 1, 1, 4}));
  EXPECT_FALSE(model.is_mip());
  EXPECT_FALSE(model.is_qp());
}

// A text whose stream claims to end far beyond what any memory holds.
class BoastfulText : public std::stringbuf {
 public:
  explicit BoastfulText(const std::string& text) : std::stringbuf(text) {}

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                   std::ios_base::openmode which) override {
    // Only seeks from the end report the largest offset. Seeks from the start or the current
    // position reach the real buffer, so the text itself stays readable.
    if (way == std::ios_base::end) return pos_type(std::numeric_limits<off_type>::max());
    return std::stringbuf::seekoff(offset, way, which);
  }
};

TEST(MpsReader, StreamOfClaimedHugeSizeIsReadAllTheSame) {
  // The reader makes room for entries by the size the stream gives; where
  // that room cannot be had, it reads on without it.
  BoastfulText text(kFree);
  std::istream input(&text);
  // Equal fingerprints show that the impossible size hint changes nothing in the model read.
  EXPECT_EQ(read_mps(input).fingerprint(), read_text(kFree).fingerprint());
}

// Fixed columns let "column y" and "row e1" keep their inner spaces. A line with a blank column
// field continues column y, and a blank bound set field does too. The fingerprint must equal
// kFree's even though every name differs, so names do not enter the fingerprint.
TEST(MpsReader, FixedLayoutWithSpacesInNames) {
  const Model fixed = read_text(kFixed);
  EXPECT_EQ(fixed.fingerprint(), read_text(kFree).fingerprint());
  EXPECT_EQ(fixed.variable_names, (std::vector<std::string>{"colx", "column y"}));
  EXPECT_EQ(fixed.row_names, (std::vector<std::string>{"row e1", "row l1", "row g1", "row rl"}));
}

TEST(MpsReader, FixedLayoutBoundSetName) {
  const std::string head =
      "ROWS\n N  obj\nCOLUMNS\n    x         obj       1\n    y         obj       1\nBOUNDS\n";
  // A blank set field is the set already fixed, or DEFAULT as the first line.
  const Model known =
      read_text(head + " UP BND x 4\n UP           y                   3\nENDATA\n");
  // The short line " UP BND x 4" is read as free words naming the set BND. The blank set on the
  // next fixed line is then BND, and y gets 3.
  EXPECT_EQ(known.col_upper, (std::vector<double>{4, 3}));
  expect_error(
      [&] { read_text(head + " UP           x                   4\n UP BND y 3\nENDATA\n"); },
      "MPS line 8: UNSUPPORTED multiple bound sets");
}

TEST(MpsReader, ShortEntryLinesAreReadFree) {
  // 35 characters: free words, which is the same without spaces in names...
  const Model plain = read_text(
      "ROWS\n N  obj\n E  r1\nCOLUMNS\n    x         r1                 2\n"
      "RHS\n    rhs       r1                 2\nENDATA\n");
  EXPECT_EQ(plain.A.values, (std::vector<double>{2}));
  EXPECT_EQ(plain.row_lower, (std::vector<double>{2}));
  // ...but splits a name with a space.
  expect_error(
      [&] { read_text("ROWS\n N  obj\n E  r1\nCOLUMNS\n    col x     r1                 2\n"); },
      "MPS line 5: Missing column name");
}

TEST(MpsReader, CommentsAndBlankLinesCountAsLines) {
  expect_error([&] { read_text("* heading\n\n\t\t\n   * indented\r\nROWS\n X r\n"); },
               "MPS line 6: Unknown row type");
}

TEST(MpsReader, CarriageReturnLineEnds) {
  std::string text = kFree;
  // Each insert puts "\r" at k and pushes the '\n' to k + 1. The next search therefore starts at k
  // + 2, past the line feed just handled, and every line of kFree ends in "\r\n".
  for (std::size_t k = text.find('\n'); k != std::string::npos; k = text.find('\n', k + 2))
    text.insert(k, "\r");
  const Model model = read_text(text);
  EXPECT_EQ(model.fingerprint(), read_text(kFree).fingerprint());
  EXPECT_EQ(model.name, "demo");
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"x", "y"}));
}

// The markers make x integer. y follows the INTEND marker and stays continuous. Each case appends
// its bound lines after BOUNDS.
TEST(MpsReader, IntegerMarkersAndBounds) {
  const std::string head =
      "ROWS\n N obj\nCOLUMNS\n M1 'MARKER' 'INTORG'\n x obj 1\n M2 'MARKER' 'INTEND'\n"
      " y obj 1\nBOUNDS\n";
  struct Case {
    const char* bounds;
    double x_lower, x_upper;
    VarType x_type;
  };
  // With no bound line an integer column reads as [0, 1]. UP -2 alone also drops the lower bound
  // to minus infinity, but an explicit LO 0 keeps 0 and gives the refused pair 0 > -2. BV makes
  // the type binary. MI, FR, FX and PL set the bounds named. UI sets the upper bound on an
  // integer, and the LI line on y leaves x untouched.
  const Case cases[] = {
      {"", 0, 1, VarType::integer},
      {" UP B x 10\n", 0, 10, VarType::integer},
      {" MI B x\n", -kInf, kInf, VarType::integer},
      {" UP B x -2\n", -kInf, -2, VarType::integer},
      {" LO B x 0\n UP B x -2\n", 0, -2, VarType::integer},  // refused by validation below
      {" BV B x\n LO B x 0\n UP B x 1\n", 0, 1, VarType::binary},
      {" MI B x\n LO B x -3\n", -3, kInf, VarType::integer},
      {" FR B x\n", -kInf, kInf, VarType::integer},
      {" FX B x 4\n", 4, 4, VarType::integer},
      {" PL B x\n", 0, kInf, VarType::integer},
      {" LI B y 2\n UI B x 7\n", 0, 7, VarType::integer},
  };
  for (const auto& c : cases) {
    const std::string text = head + c.bounds + "ENDATA\n";
    // Cases whose lower bound exceeds the upper one must be refused. The expected message has no
    // line number.
    if (c.x_lower > c.x_upper) {
      expect_error([&] { read_text(text); }, "Invalid bounds for x", c.bounds);
      continue;
    }
    const Model model = read_text(text);
    EXPECT_EQ(model.col_lower[0], c.x_lower) << c.bounds;
    EXPECT_EQ(model.col_upper[0], c.x_upper) << c.bounds;
    EXPECT_EQ(model.var_types[0], c.x_type) << c.bounds;
  }
  // LI on y alone makes y integer with lower bound 2 and leaves its upper bound infinite, unlike
  // the [0, 1] an integer gets with no bounds.
  const Model li = read_text(head + " LI B y 2\nENDATA\n");
  EXPECT_EQ(li.var_types[1], VarType::integer);
  EXPECT_EQ(li.col_lower[1], 2.0);
  EXPECT_EQ(li.col_upper[1], kInf);
}

// The two obj entries on x add up to c = 5. z is first named on a bound line and is appended after
// x with objective 0 and upper bound 5.
TEST(MpsReader, ColumnFirstNamedOnABoundLine) {
  const Model model =
      read_text("ROWS\n N obj\nCOLUMNS\n x obj 2 obj 3\nBOUNDS\n UP B z 5\nENDATA\n");
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(model.c, (std::vector<double>{5, 0}));
  EXPECT_EQ(model.col_upper[1], 5.0);
}

// Bound, RHS and range lines in file order, backwards, skipping, repeating
// and naming a new column in between all reach the named column or row.
TEST(MpsReader, BoundAndRhsLinesInAnyOrder) {
  // Repeated RHS values on a row replace each other: r0 ends at 10, r1 at 1 and r3 at 13, and obj
  // 4 gives the offset -4. Ranges also keep the last value, 3 for r0 and 1 for r3, so the L rows
  // become [7, 10] and [12, 13]. The column new is appended at its UP line and keeps the LO 2
  // given later.
  const Model model = read_text(
      "ROWS\n N obj\n L r0\n L r1\n L r2\n L r3\nCOLUMNS\n a r0 1\n b r1 1\n c r2 1\n"
      " d r3 1\nRHS\n R r2 2 r3 3\n R r0 0 r0 10\n R r1 11 r3 13\n R obj 4 r1 1\n"
      "RANGES\n S r3 1 r0 2\n S r0 3\nBOUNDS\n UP B c 3\n LO B c 1\n UP B a 5\n"
      " UP B d 7\n UP B new 9\n UP B b 6\n LO B new 2\nENDATA\n");
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"a", "b", "c", "d", "new"}));
  EXPECT_EQ(model.col_lower, (std::vector<double>{0, 0, 1, 0, 2}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{5, 6, 3, 7, 9}));
  EXPECT_EQ(model.row_lower, (std::vector<double>{7, -kInf, -kInf, 12}));
  EXPECT_EQ(model.row_upper, (std::vector<double>{10, 1, 2, 13}));
  EXPECT_EQ(model.offset, -4.0);
  expect_error(
      [&] { read_text("ROWS\n N obj\n L r0\n L r1\nCOLUMNS\n a r0 1\nRHS\n R r0 1 r2 1\n"); },
      "MPS line 8: Unknown RHS row");
}

// Maximising negates the stored objective. c becomes -1, the RHS 5 on obj gives the offset +5
// instead of -5, and sense -1 records the flip.
TEST(MpsReader, ObjectiveConstantAndSense) {
  const std::string body = "ROWS\n N obj\nCOLUMNS\n x obj 1\nRHS\n R obj 5\nENDATA\n";
  const Model minimise = read_text(body);
  EXPECT_EQ(minimise.offset, -5.0);
  EXPECT_EQ(minimise.sense, 1.0);
  const Model maximise = read_text("OBJSENSE\n    MAX\n" + body);
  EXPECT_EQ(maximise.offset, 5.0);
  EXPECT_EQ(maximise.c, (std::vector<double>{-1.0}));
  EXPECT_EQ(maximise.sense, -1.0);
  // The sense may stand on the header line; a later one overrides.
  EXPECT_EQ(read_text("OBJSENSE maximize\n" + body).sense, -1.0);
  // The header line sets MAX, then the data line MIN replaces it.
  EXPECT_EQ(read_text("OBJSENSE MAX\n MIN\n" + body).sense, 1.0);
}

TEST(MpsReader, Ranges) {
  // Ranges by row type: L row l has RHS 10, and |-4| gives [6, 10]. G row g has RHS 2, and |-3|
  // gives [2, 5]. E rows grow from the RHS in the direction of the range's sign, so e1 with -2 is
  // [-1, 1] and e2 with 2 is [1, 3].
  const Model model = read_text(
      "ROWS\n N obj\n L l\n G g\n E e1\n E e2\nCOLUMNS\n x l 1 g 1\n x e1 1 e2 1\n"
      "RHS\n R l 10 g 2\n R e1 1 e2 1\nRANGES\n S l -4 g -3\n S e1 -2 e2 2\nENDATA\n");
  EXPECT_EQ(model.row_lower, (std::vector<double>{6, 2, -1, 1}));
  EXPECT_EQ(model.row_upper, (std::vector<double>{10, 5, 1, 3}));
}

TEST(MpsReader, QuadraticSections) {
  const std::string head = "ROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 1\n";
  // QUADOBJ entries add up. The two x y lines make 2, stored at both (x, y) and (y, x) in Q.
  // Diagonal entries go to d instead, so x x 2 and x x 3 give d[0] = 5.
  const Model twice = read_text(head + "QUADOBJ\n x y 1\n x y 1\n x x 2\n x x 3\n y y 4\nENDATA\n");
  EXPECT_EQ(twice.d, (std::vector<double>{5, 4}));
  EXPECT_EQ(twice.Q.col_idx, (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(twice.Q.values, (std::vector<double>{2, 2}));
  // QMATRIX lists both triangles, so x y 1 and y x 1 form one symmetric pair with value 1. The
  // diagonal again goes to d.
  const Model full = read_text(head + "QMATRIX\n x y 1\n y x 1\n y y 4\n x x 1\nENDATA\n");
  EXPECT_EQ(full.Q.values, (std::vector<double>{1, 1}));
  EXPECT_EQ(full.d, (std::vector<double>{1, 4}));
  // A QMATRIX holding only one entry of an off-diagonal pair is refused.
  expect_error([&] { read_text(head + "QMATRIX\n x y 1\nENDATA\n"); },
               "Quadratic matrix must be exactly symmetric");
}

TEST(MpsReader, HeaderAndNameForms) {
  const std::string body = "ROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\n";
  // A bare NAME gives the name "model". A lowercase name header keeps its first word, and section
  // names match in any case.
  EXPECT_EQ(read_text("NAME\n" + body).name, "model");
  EXPECT_EQ(read_text("name  first second\n" + body).name, "first");
  EXPECT_EQ(read_text("rows\n N obj\ncolumns\n x obj 1\nendata\n").c, (std::vector<double>{1}));
  // Nothing after ENDATA is read.
  EXPECT_EQ(read_text(body + "GARBAGE\n x\n").c, (std::vector<double>{1}));
}

TEST(MpsReader, LineErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Row types are case-sensitive, but bound types are upper-cased, so "xx" is reported as XX. A
  // bound line's field count is checked before its type, so "XX B x 1" fails on the count. A
  // marker without quotes reads as column data and fails on INTORG as a number. A second RHS or
  // range set name is refused even on a line with no pairs. A text lacking ENDATA, left with an
  // open INTORG, or having no N row gets the same final message, with no line number.
  const Case cases[] = {
      {"NAME x\nFOOBAR\n", "MPS line 2: UNSUPPORTED MPS section: FOOBAR"},
      {"OBJSENSE\n MAX MIN\n", "MPS line 2: Malformed OBJSENSE"},
      {"OBJSENSE\n MAXIMISE\n", "MPS line 2: Unknown objective sense"},
      {"OBJSENSE maximise\n", "MPS line 1: Unknown objective sense"},
      {"ROWS\n N\n", "MPS line 2: Malformed ROWS"},
      {"ROWS\n NN obj\n", "MPS line 2: Malformed ROWS"},
      {"ROWS\n N a\n N b\n", "MPS line 3: UNSUPPORTED multiple objective/free N rows"},
      {"ROWS\n N a\n E r\n L r\n", "MPS line 4: Duplicate row"},
      {"ROWS\n N obj\n E obj\n", "MPS line 3: Duplicate row"},
      {"ROWS\n G r\n N r\n", "MPS line 3: Duplicate row"},
      {"ROWS\n X r\n", "MPS line 2: Unknown row type"},
      {"ROWS\n e r\n", "MPS line 2: Unknown row type"},
      {"ROWS\n N o\nCOLUMNS\n M 'MARKER' 'INTEND'\n", "MPS line 4: Malformed integer marker"},
      {"ROWS\n N o\nCOLUMNS\n M 'MARKER' 'INTORG'\n M 'MARKER' 'INTORG'\n",
       "MPS line 5: Malformed integer marker"},
      {"ROWS\n N o\nCOLUMNS\n M 'MARKER' 'BEGIN'\n", "MPS line 4: Malformed integer marker"},
      {"ROWS\n N o\nCOLUMNS\n M MARKER INTORG\n", "MPS line 4: Invalid number: INTORG"},
      {"ROWS\n N o\nCOLUMNS\n o 1\n", "MPS line 4: Missing column name"},
      {"ROWS\n N o\nCOLUMNS\n x\n", "MPS line 4: Expected row/value pairs"},
      {"ROWS\n N o\nCOLUMNS\n x zz 1\n", "MPS line 4: Unknown row: zz"},
      {"ROWS\n N o\nCOLUMNS\n x o 1x\n", "MPS line 4: Invalid finite number: 1x"},
      {"ROWS\n N o\nCOLUMNS\n x o 1d999\n", "MPS line 4: Number out of range: 1d999"},
      {"ROWS\n N o\nCOLUMNS\n x o inf\n", "MPS line 4: Invalid finite number: inf"},
      {"ROWS\n N o\nCOLUMNS\n x o 0xd\n", "MPS line 4: Invalid finite number: 0xd"},
      {"ROWS\n N o\n L r\nRHS\n B r 0x10\n", "MPS line 5: Invalid finite number: 0x10"},
      {"ROWS\n N o\n E r\nRHS\n A r 1\n B r 1\n",
       "MPS line 6: UNSUPPORTED multiple RHS/range sets"},
      {"ROWS\n N o\n E r\nRANGES\n A r 1\n B\n", "MPS line 6: UNSUPPORTED multiple RHS/range sets"},
      {"ROWS\n N o\n E r\nRHS\n A\n", "MPS line 5: Expected row/value pairs"},
      {"ROWS\n N o\n E r\nRHS\n A q 1\n", "MPS line 5: Unknown RHS row"},
      {"ROWS\n N o\n E r\nRANGES\n A o 1\n", "MPS line 5: Unknown RHS row"},
      {"ROWS\n N o\nBOUNDS\n UP B x 1 2\n", "MPS line 4: Malformed BOUNDS"},
      {"ROWS\n N o\nBOUNDS\n FR\n", "MPS line 4: Malformed BOUNDS"},
      {"ROWS\n N o\nBOUNDS\n UP B x 1\n UP C y 1\n", "MPS line 5: UNSUPPORTED multiple bound sets"},
      {"ROWS\n N o\nBOUNDS\n LO B x 1\n lo B x 2\n", "MPS line 5: Duplicate bound declaration"},
      {"ROWS\n N o\nBOUNDS\n LO B x\n", "MPS line 4: Wrong bound field count"},
      {"ROWS\n N o\nBOUNDS\n BV B x 1\n", "MPS line 4: Wrong bound field count"},
      {"ROWS\n N o\nBOUNDS\n XX B x 1\n", "MPS line 4: Wrong bound field count"},
      {"ROWS\n N o\nBOUNDS\n xx B x\n", "MPS line 4: UNSUPPORTED bound type: XX"},
      {"ROWS\n N o\nCOLUMNS\n x o 1\nQUADOBJ\n x x\n", "MPS line 6: Invalid quadratic entry"},
      {"ROWS\n N o\nCOLUMNS\n x o 1\nQUADOBJ\n x y 1\n", "MPS line 6: Invalid quadratic entry"},
      {"ROWS\n N o\nCOLUMNS\n x o 1\n y o 1\nQUADOBJ\n x y 1\n y x 1\n",
       "MPS line 8: Ambiguous QUADOBJ: provide one triangle only"},
      {" N o\n", "MPS line 1: Unexpected MPS data"},
      {"NAME x\n N o\n", "MPS line 2: Unexpected MPS data"},
      {"ROWS\n N o\nCOLUMNS\n x o 1\n", "Incomplete MPS / unclosed integer marker"},
      {"ROWS\n N o\nCOLUMNS\n M 'MARKER' 'INTORG'\n x o 1\nENDATA\n",
       "Incomplete MPS / unclosed integer marker"},
      {"ROWS\n E r\nCOLUMNS\n x r 1\nENDATA\n", "Incomplete MPS / unclosed integer marker"},
      {"ROWS\n N o\nCOLUMNS\n x o 1\nBOUNDS\n LO B x 3\n UP B x 2\nENDATA\n",
       "Invalid bounds for x"},
  };
  for (const auto& c : cases) expect_error([&] { read_text(c.text); }, c.message, c.text);
}

}  // namespace
}  // namespace movarek
