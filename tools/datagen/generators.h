#pragma once
// The record generators: each reads one readable source and writes resource files.
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

// 587: gadget table source -> the table.
void GenerateGadgetTable(const std::string& source, const std::string& out);
// 10147 and hull records: hull source -> OUTDIR/10147, OUTDIR/<hull record id>, OUTDIR/<diagram id>.
void GenerateHulls(const std::string& source, const std::string& outDir);
// 10145: armour source -> the table.
void GenerateArmour(const std::string& source, const std::string& out);
// Designs: design source -> OUTDIR/<resource> for each resource named (records in order).
// The gadget table and hull folder are read to check every design.
void GenerateDesigns(const std::string& source, const std::string& gadgetTable, const std::string& hullDir,
                     const std::string& outDir);
// 620 and 621: field source -> the two resources.
void GenerateField(const std::string& source, const std::string& out620, const std::string& out621);
// A text resource read by the tokenizer (10162): the source without its '#' comment lines.
void GenerateStrippedText(const std::string& source, const std::string& out);
// 3000: size bytes drawn from the 15-bit generator seeded with seed.
// The orientation list of the 3-D previews (10153): one "turntable entries= turns= wobble=
// wobbles=" line -> entries x three u16 angles (yaw turning evenly, pitch swinging gently).
void GenerateTurntable(const std::string& source, const std::string& out);
void GenerateScramble(uint32_t seed, int size, const std::string& out);
// 672: the starfield, 92 clusters of 36 stars, seeded.
void GenerateStarfield(uint32_t seed, const std::string& out);
// The backdrop sphere's model text (compiled by modelc into 53) over the given texture.
void GenerateBackdropModel(int textureId, const std::string& out);
// 23 and 24.
void GenerateTrigTables(const std::string& out23, const std::string& out24);
// quorvane.ctl: binding source -> the 1,900-byte table.
void GenerateBindings(const std::string& source, const std::string& out);
// Samples: sound source -> OUTDIR0/<id> (archive 0) and OUTDIR1/<entry> (archive 1).
void GenerateSounds(const std::string& source, const std::string& outDir0, const std::string& outDir1);
// The music disc: OUTDIR/track02.flac .. track04.flac.
void GenerateMusic(const std::string& outDir);
// The spoken one-liners (VCT resources, GSM) from voices.txt into the language stage folder.
void GenerateVoices(const std::string& source, const std::string& outDir);

// The conversation script of the NPCs at bases (language entry 10178).
void GenerateConversations(const std::string& source, const std::string& out);
// The story content tables: text source (checked against the design source) -> a C++ source.
void GenerateStoryTables(const std::string& source, const std::string& designs, const std::string& out);

// 10432: keyed record source -> the table (entries name texts of group 10433).
void GenerateKeyedTable(const std::string& source, const std::string& out);

}  // namespace datagen
