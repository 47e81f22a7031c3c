// The entries of the USA patch: the alternative search prompt sets with
// their captions and sample addresses, the pre-processor filters, and the
// sub-premise and street-type descriptors (each line the standard
// abbreviation first, then its spellings).
#include <array>
#include <cstddef>

#include "countrydata/cdf_patch.h"

namespace kt::cdf {
namespace {

// Builds the USA patch at compile time as one flat array of entries. EntryCount sizes the array
// from the same tables that BuildEntries then walks, with n as the running write position. The two
// must change together: an entry too many writes past the array and fails to compile, while one
// too few leaves a zeroed entry at the end, whose null key WriteEntry would read through.
struct UsaPromptSetPatch {
    const char *psKeyLines;           // key of the set's line definitions
    // In the sets below the first line is the number of line definitions that follow: set 2 starts
    // with "4" and has four more lines. Changing a set's lines means changing that text as well as
    // lineCount.
    std::array<const char *, 6> lines;  // the key's value, then its continuation lines
    // Counts the first line too, so it is one more than captionCount in each set. Slots past it
    // are null and must not be copied.
    size_t lineCount;
    // This array and the next three run in parallel: index i is the same prompt line in each of
    // them.
    std::array<const char *, 5> captionKeys;
    std::array<const char *, 5> exampleKeys;
    std::array<const char *, 5> captions;
    std::array<const char *, 5> examples;
    size_t captionCount;
};

// A set has room for six lines and five captions; a larger one needs bigger arrays in
// UsaPromptSetPatch.
constexpr UsaPromptSetPatch kPromptSets[] = {
    {"V4SearchPromptSet1Lines",
     {"2", "40,$", "10,C"},
     3,
     {"V4SearchPromptSet1Line1", "V4SearchPromptSet1Line2"},
     {"V4SearchPromptSet1Line1Example", "V4SearchPromptSet1Line2Example"},
     {"Street Address", "Zip Code"},
     {"123 Main St", "62701"},
     2},
    {"V4SearchPromptSet2Lines",
     {"4", "40,$", "25,L21,L22,L31", "25,L11,L12", "10,C"},
     5,
     {"V4SearchPromptSet2Line1", "V4SearchPromptSet2Line2", "V4SearchPromptSet2Line3", "V4SearchPromptSet2Line4"},
     {"V4SearchPromptSet2Line1Example", "V4SearchPromptSet2Line2Example", "V4SearchPromptSet2Line3Example",
      "V4SearchPromptSet2Line4Example"},
     {"Street Address", "City", "State", "Zip Code"},
     {"123 Main St", "Springfield", "IL", "62701"},
     4},
    {"V4SearchPromptSet3Lines",
     {"5", "25", "25,$", "25,L21,L22,L31", "25,L11,L12", "10,C"},
     6,
     {"V4SearchPromptSet3Line1", "V4SearchPromptSet3Line2", "V4SearchPromptSet3Line3", "V4SearchPromptSet3Line4",
      "V4SearchPromptSet3Line5"},
     {"V4SearchPromptSet3Line1Example", "V4SearchPromptSet3Line2Example", "V4SearchPromptSet3Line3Example",
      "V4SearchPromptSet3Line4Example", "V4SearchPromptSet3Line5Example"},
     {"Address Line 1", "Address Line 2", "City", "State", "Zip Code"},
     {"456 Oak Avenue", "Apt 2B", "Columbus", "OH", "43215"},
     5},
};

// A descriptor without another spelling repeats itself, as in "lot,lot", so each line has at least
// two words.
constexpr const char *kSubPremiseLines[] = {
    "apt,apartment,appartment,app", "bsmt,basement", "bldg,bdg,building", "dept,department", "fl,flr,floor",
    "frnt,front", "hngr,hanger,hangar", "lbby,lobby", "lot,lot", "lowr,lower", "ofc,office",
    "ph,penthouse,penhouse", "pier,pier", "rear,rear", "rm,room", "side,side", "slip,slip", "spc,space,sp",
    "stop,stop", "ste,suite", "trlr,trailer", "unit,unit", "uppr,upper", "box,bx", "pmb,pmb",
};

// Some lines put the full word first, such as "avenue,ave" and "road,rd", so the first word is not
// always the shorter form.
constexpr const char *kStreetLines[] = {
    "aly,alley,allee,ally",
    "anx,anex,annex,annx",
    "arc,arcade",
    "avenue,ave,av,aven,avenu,avn,avnue",
    "byu,bayou,bayoo",
    "bch,beach",
    "bnd,bend",
    "blf,bluff,bluf",
    "btm,bottom,bot,bottm",
    "blvd,boulevard,boul,boulv",
    "br,branch,brnch",
    "brg,bridge,brdge",
    "brk,brook",
    "brks,brooks",
    "bg,burg",
    "bgs,burgs",
    "byp,bypass,bypa,bypas,byps",
    "cp,camp,cmp",
    "cyn,canyon,canyn,cnyn",
    "cpe,cape",
    "cswy,causeway,causwa",
    "center,ctr,cen,cent,centr,centre,cnter,cntr",
    "cmn,common",
    "cmns,commons",
    "cor,corner",
    "cors,corners",
    "crse,course",
    "court,ct",
    "cts,courts",
    "cv,cove",
    "cvs,coves",
    "crk,creek",
    "cres,crescent,crsent,crsnt",
    "crst,crest",
    "xing,crossing,crssng",
    "cir,circle,circ,circl,crcl,crcle",
    "cirs,circles",
    "clf,cliff",
    "clfs,cliffs",
    "clb,club",
    "xrds,crossroads",
    "curv,curve",
    "dl,dale",
    "dm,dam",
    "dv,divide,div,dvd",
    "dr,drive,driv,drv",
    "drs,drives",
    "est,estate",
    "ests,estates",
    "expy,expressway,exp,expr,express,expw",
    "ext,extension,extn,extnsn",
    "exts,extensions",
    "fall,fall",
    "fls,falls",
    "fry,ferry,frry",
    "fld,field",
    "flds,fields",
    "flt,flat",
    "flts,flats",
    "frd,ford",
    "frds,fords",
    "frst,forest,forests",
    "frg,forge,forg",
    "frgs,forges",
    "frk,fork",
    "frks,forks",
    "ft,fort,frt",
    "fry,ferry,frry",
    "fwy,freeway,freewy,frway,frwy",
    "gdn,garden,gardn,grden,grdn",
    "gdns,gardens,grdns",
    "gtwy,gateway,gatewy,gatway,gtway",
    "gln,glen",
    "glns,glens",
    "grn,green",
    "grns,greens",
    "grv,grove,grov",
    "grvs,groves",
    "hbr,harbor,harb,harbr,hrbor",
    "hbrs,harbors",
    "hvn,haven",
    "hts,heights,ht",
    "highway,hwy,highwy,hiway,hiwy,hway",
    "hl,hill",
    "hls,hills",
    "holw,hollow,hllw,hollows,holws",
    "inlt,inlet",
    "is,island,islnd",
    "iss,islands,islnds",
    "isle,isles",
    "jct,junction,jction,jctn,junctn,juncton",
    "jcts,junctions,jctns",
    "ky,key",
    "kys,keys",
    "knl,knoll,knol",
    "knls,knolls",
    "lake,lk",
    "lakes,lks",
    "land,land",
    "lndg,landing,lndng",
    "ln,lane",
    "lgt,light",
    "lgts,lights",
    "lf,loaf",
    "lck,lock",
    "lcks,locks",
    "ldg,lodge,ldge,lodg",
    "loop,loops",
    "mall,mall",
    "mnr,manor",
    "mnrs,manors",
    "mdw,meadow",
    "mdws,meadows,medows",
    "mews,mews",
    "ml,mill",
    "mls,mills",
    "msn,mission,missn,mssn",
    "mtwy,motorway",
    "mt,mount,mnt",
    "mtn,mountain,mntain,mntn,mountin,mtin",
    "mtns,mountains,mntns",
    "nck,neck",
    "orch,orchard,orchrd",
    "oval,ovl",
    "opas,overpass",
    "prk,park",
    "park,parks",
    "pky,parkway,parkwy,pkway",
    "pkwy,parkways,pkwys",
    "pass,pass",
    "psge,passage",
    "path,paths",
    "pike,pikes",
    "pne,pine",
    "pnes,pines",
    "pl,place",
    "pln,plain",
    "plns,plains",
    "plz,plaza,plza",
    "pt,point",
    "pts,points",
    "prt,port",
    "prts,ports",
    "pr,prairie,prr",
    "radl,radial,rad,radiel",
    "ramp,ramp",
    "rnch,ranch,ranches,rnchs",
    "rpd,rapid",
    "rpds,rapids",
    "rst,rest",
    "rdg,ridge,rdge",
    "rdgs,ridges",
    "riv,river,rvr,rivr",
    "road,rd",
    "roads,rds",
    "route,rte",
    "row,row",
    "rue,rue",
    "run,run",
    "shl,shoal",
    "shls,shoals",
    "shr,shore,shoar",
    "shrs,shores,shoars",
    "skwy,skyway",
    "spg,spring,spng,sprng",
    "spgs,springs,spngs,sprngs",
    "spur,spurs",
    "sq,square,sqr,sqre,squ",
    "sqs,squares,sqrs",
    "sta,station,statn,stn",
    "stra,stravenue,strav,straven,stravn,strvn,strvnue",
    "strm,stream,streme",
    "st,street,strt,str",
    "sts,streets",
    "smt,summit,sumit,sumitt",
    "ter,terrace,terr",
    "trwy,throughway",
    "trce,trace,traces",
    "trak,track,tracks,trk,trks",
    "trfy,trafficway",
    "trail,trl,trails,trls",
    "trlr,trailer,trlrs",
    "tunl,tunnel,tunel,tunls,tunnels,tunnl",
    "tpke,turnpike,trnpk,turnpk",
    "upas,underpass",
    "un,union",
    "uns,unions",
    "vly,valley,vally,vlly",
    "vlys,valleys",
    "via,viaduct,vdct,viadct",
    "vw,view",
    "vws,views",
    "vlg,village,vill,villag,villg,villiage",
    "vlgs,villages",
    "vl,ville",
    "vista,vis,vist,vst,vsta",
    "walk,walks",
    "wall,wall",
    "way,wy",
    "ways,ways",
    "wl,well",
    "wls,wells",
};

// The three sets give 3 + 2*2 = 7, 5 + 2*4 = 13 and 6 + 2*5 = 16 entries. With the 2 single keys,
// 25 sub-premise lines and 202 street lines the total is 265.
constexpr size_t EntryCount() {
    size_t count = 2;  // V4AlternativeSearchPromptSets, V4JXTPreProFilters
    for (const UsaPromptSetPatch &set : kPromptSets) count += set.lineCount + 2 * set.captionCount;
    return count + std::size(kSubPremiseLines) + std::size(kStreetLines);
}

// A key with its first line as the value and the other lines as
// continuation lines.
template <size_t N, typename Lines>
constexpr void AddLines(std::array<CdfPatchEntry, N> &out, size_t &n, const char *key, const Lines &lines,
                        size_t count) {
    // Set 1 becomes {key, "2"}, {"+", "40,$"}, {"+", "10,C"}. n is taken by reference, so the next
    // call carries on behind these entries.
    for (size_t i = 0; i < count; ++i) out[n++] = {i == 0 ? key : "+", lines[i], 0};
}

constexpr auto BuildEntries() {
    std::array<CdfPatchEntry, EntryCount()> out{};
    size_t n = 0;
    // The "3" is written by hand and matches the number of elements in kPromptSets; adding a set
    // does not update it.
    out[n++] = {"V4AlternativeSearchPromptSets", "3", 0};
    out[n++] = {"V4JXTPreProFilters", "P11,S,B,P12,P21", 0};
    for (const UsaPromptSetPatch &set : kPromptSets) {
        // The lines go out as one unbroken run before the captions, because a caption key written
        // in between would become the key that the following "+" entries extend.
        AddLines(out, n, set.psKeyLines, set.lines, set.lineCount);
        for (size_t i = 0; i < set.captionCount; ++i) {
            // Each caption is followed by its example, two entries per prompt line, which is the
            // factor 2 in EntryCount. Set 1 gives "Street Address", "123 Main St", "Zip Code",
            // "62701".
            out[n++] = {set.captionKeys[i], set.captions[i], 0};
            out[n++] = {set.exampleKeys[i], set.examples[i], 0};
        }
    }
    // The array is passed by reference and carries no count of its own into AddLines, so std::size
    // supplies it here.
    AddLines(out, n, "V4JXTPreProSubPremDesc", kSubPremiseLines, std::size(kSubPremiseLines));
    AddLines(out, n, "V4JXTPreProStreetDesc", kStreetLines, std::size(kStreetLines));
    return out;
}

// Being constexpr forces the whole build to run in the compiler, which is what turns an index past
// the end of the array into a compile error.
constexpr auto kUsaEntries = BuildEntries();

// These two checks catch a line lost or added by accident in the long lists. An intended change
// must update the number too; the array itself resizes through EntryCount.
static_assert(std::size(kSubPremiseLines) == 25);
static_assert(std::size(kStreetLines) == 202);

}  // namespace

// The span covers the full array, which has static storage, so the patch table can keep it. All
// entries carry variation 0, so PatchCDF writes them to the section named by the data id alone.
std::span<const CdfPatchEntry> UsaPatchEntries() { return kUsaEntries; }

}  // namespace kt::cdf
