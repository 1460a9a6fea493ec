// The ID3v1 genre names by index: the original 80, the Winamp extensions and
// the later additions, 192 in all.

#include "metadata/tags/id3v1/id3v1.h"

namespace tw {

// clang-format off
const std::array<std::string_view, 192> id3v1GenreList{
    /*   0 */ "Blues", "Classic rock", "Country", "Dance",
    /*   4 */ "Disco", "Funk", "Grunge", "Hip-Hop",
    /*   8 */ "Jazz", "Metal", "New Age", "Oldies",
    /*  12 */ "Other", "Pop", "R&B", "Rap",
    /*  16 */ "Reggae", "Rock", "Techno", "Industrial",
    /*  20 */ "Alternative", "Ska", "Death metal", "Pranks",
    /*  24 */ "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    /*  28 */ "Vocal", "Jazz & Funk", "Fusion", "Trance",
    /*  32 */ "Classical", "Instrumental", "Acid", "House",
    /*  36 */ "Game", "Sound clip", "Gospel", "Noise",
    /*  40 */ "Alternative Rock", "Bass", "Soul", "Punk",
    /*  44 */ "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    /*  48 */ "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    /*  52 */ "Electronic", "Pop-Folk", "Eurodance", "Dream",
    /*  56 */ "Southern Rock", "Comedy", "Cult", "Gangsta",
    /*  60 */ "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    /*  64 */ "Native US", "Cabaret", "New Wave", "Psychedelic",
    /*  68 */ "Rave", "Show tunes", "Trailer", "Lo-Fi",
    /*  72 */ "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    /*  76 */ "Retro", "Musical", "Rock \u2019n\u2019 Roll", "Hard Rock",
    /*  80 */ "Folk", "Folk-Rock", "National Folk", "Swing",
    /*  84 */ "Fast Fusion", "Bebop", "Latin", "Revival",
    /*  88 */ "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    /*  92 */ "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow rock",
    /*  96 */ "Big Band", "Chorus", "Easy Listening", "Acoustic",
    /* 100 */ "Humour", "Speech", "Chanson", "Opera",
    /* 104 */ "Chamber music", "Sonata", "Symphony", "Booty bass",
    /* 108 */ "Primus", "Porn groove", "Satire", "Slow jam",
    /* 112 */ "Club", "Tango", "Samba", "Folklore",
    /* 116 */ "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
    /* 120 */ "Duet", "Punk Rock", "Drum Solo", "A cappella",
    /* 124 */ "Euro-House", "Dance Hall", "Goa music", "Drum & Bass",
    /* 128 */ "Club-House", "Hardcore Techno", "Terror", "Indie",
    /* 132 */ "BritPop", "Negerpunk", "Polsk Punk", "Beat",
    /* 136 */ "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
    /* 140 */ "Contemporary Christian", "Christian rock", "Merengue", "Salsa",
    /* 144 */ "Thrash Metal", "Anime", "Jpop", "Synthpop",
    /* 148 */ "Abstract", "Art Rock", "Baroque", "Bhangra",
    /* 152 */ "Big beat", "Breakbeat", "Chillout", "Downtempo",
    /* 156 */ "Dub", "EBM", "Eclectic", "Electro",
    /* 160 */ "Electroclash", "Emo", "Experimental", "Garage",
    /* 164 */ "Global", "IDM", "Illbient", "Industro-Goth",
    /* 168 */ "Jam Band", "Krautrock", "Leftfield", "Lounge",
    /* 172 */ "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk",
    /* 176 */ "Post-Rock", "Psytrance", "Shoegaze", "Space Rock",
    /* 180 */ "Trop Rock", "World Music", "Neoclassical", "Audiobook",
    /* 184 */ "Audio theatre", "Neue Deutsche Welle", "Podcast", "Indie-Rock",
    /* 188 */ "G-Funk", "Dubstep", "Garage Rock", "Psybient",
};
// clang-format on

}  // namespace tw
