// The pilot radio's scripts: taking up a message (refused without a visible ship;
// an unforced one dropped while another is under way), cutting the pilot short, and
// the voice clips of each message type with their subtitles.
#include "qsl.h"

using namespace qsl;

// type, delay in seconds, force, end script (or noone): 0 when the message is
// refused. The radio takes it up in its next step.
QSL_SCRIPT(scr_ingame_radio_start) {
    // The existence test comes first, so visibility is only read from a player that is there. A
    // hidden ship refuses the message just as a missing one does, and a forced message is refused
    // here too.
    if (!call(fn::instance_exists, obj::player) || !get(obj::player, bv::visible)) return 0;
    // Inside the loop self is the radio controller, while arg still gives this script's own
    // arguments. With no radio in the room the body never runs and the script ends with undefined,
    // not 0, so a result other than 0 does not prove that a radio took the message.
    for (auto _ : with(obj::controller_radio)) {
        // The test stands before any write, so a refused message leaves the one under way
        // untouched. With active at 1 and force false the script returns 0; with force true, or
        // active below 1, it goes on.
        if (self[iv::active] >= 1 && !arg(2)) return 0;
        // The old clip has to be silenced while its id is still at hand, or it would play on under
        // the new message. noone means there is no clip to stop. The id itself is not cleared
        // here.
        if (self[iv::vfx_id] != noone) call(scr::audio_vfx_stop, self[iv::vfx_id]);
        self[iv::message_type] = arg(0);
        // The delay is at least a tenth of a second: 0 or a negative delay becomes 0.1, while 2
        // stays 2.
        self[iv::delay] = call(fn::max, 0.1, arg(1));
        self[iv::force] = arg(2);
        // This overwrites the end script of a message that was cut off, so the field holds only
        // the new message's script, or noone.
        self[iv::script] = arg(3);
        self[iv::state] = 1;
        // An alarm set to -1 is off. A countdown left from the earlier message would otherwise run
        // out during the new one.
        self[bv::alarm[1]] = -1;
    }
    return {};
}

// The voice stops and the end script is dropped; the box closes once the subtitle's
// time is up.
QSL_SCRIPT(scr_ingame_radio_stop) {
    for (auto _ : with(obj::controller_radio)) {
        call(scr::audio_vfx_stop, self[iv::vfx_id]);
        // noone is also what a caller of the start script passes for a message without an end
        // script.
        self[iv::script] = noone;
        // Only the state changes here; active is left as it is. While it stays at 1 or more, an
        // unforced start is still refused, and a forced one gets through.
        self[iv::state] = 5;
    }
    return {};
}

// type: a voice clip drawn from the type's pool; noone for any other type.
QSL_SCRIPT(scr_ingame_radio_get_vfx) {
    // A type with a fraction must not fall into a neighbouring case: 4 equals its whole number and
    // selects case 4, but 2.5 does not, so it becomes 0 and ends in the default.
    switch (whole(arg(0)) == arg(0) ? whole(arg(0)) : 0) {
        case 1:
            // choose picks one of its arguments at random on each call, with no memory of the last
            // pick, so the same clip can come twice in a row.
            return call(fn::choose, snd::vfx_radio_mission_start_1, snd::vfx_radio_mission_start_2,
                        snd::vfx_radio_mission_start_3, snd::vfx_radio_mission_start_4, snd::vfx_radio_mission_start_5,
                        snd::vfx_radio_mission_start_6, snd::vfx_radio_mission_start_7, snd::vfx_radio_mission_start_8);
        case 2:
            return call(fn::choose, snd::vfx_radio_boss_appear_1, snd::vfx_radio_boss_appear_2,
                        snd::vfx_radio_boss_appear_3, snd::vfx_radio_boss_appear_4, snd::vfx_radio_boss_appear_5);
        case 3:
            return call(fn::choose, snd::vfx_radio_mission_end_1, snd::vfx_radio_mission_end_2,
                        snd::vfx_radio_mission_end_3, snd::vfx_radio_mission_end_4, snd::vfx_radio_mission_end_5,
                        snd::vfx_radio_mission_end_6, snd::vfx_radio_mission_end_7, snd::vfx_radio_mission_end_8,
                        snd::vfx_radio_mission_end_9, snd::vfx_radio_mission_end_10, snd::vfx_radio_mission_end_11,
                        snd::vfx_radio_mission_end_12);
        case 4:
            return call(fn::choose, snd::vfx_radio_hit_enemy_1, snd::vfx_radio_hit_enemy_2, snd::vfx_radio_hit_enemy_3,
                        snd::vfx_radio_hit_enemy_4, snd::vfx_radio_hit_enemy_5, snd::vfx_radio_hit_enemy_6,
                        snd::vfx_radio_hit_enemy_7, snd::vfx_radio_hit_enemy_8);
        case 5:
            return call(fn::choose, snd::vfx_radio_hint_alien_1, snd::vfx_radio_hint_alien_2,
                        snd::vfx_radio_hint_alien_3);
        case 6:
            return call(fn::choose, snd::vfx_radio_hint_rock_1, snd::vfx_radio_hint_rock_2, snd::vfx_radio_hint_rock_3);
        case 7:
            return call(fn::choose, snd::vfx_radio_hint_block_1, snd::vfx_radio_hint_block_2,
                        snd::vfx_radio_hint_block_3);
        case 8:
            // The third mine clip is left out of this draw; type 11 plays it.
            return call(fn::choose, snd::vfx_radio_hint_mine_1, snd::vfx_radio_hint_mine_2);
        case 9:
            return call(fn::choose, snd::vfx_radio_hint_laser_1, snd::vfx_radio_hint_laser_2,
                        snd::vfx_radio_hint_laser_3);
        case 10:
            return call(fn::choose, snd::vfx_radio_get_damage_1, snd::vfx_radio_get_damage_2,
                        snd::vfx_radio_get_damage_3, snd::vfx_radio_get_damage_4, snd::vfx_radio_get_damage_5,
                        snd::vfx_radio_get_damage_6, snd::vfx_radio_get_damage_7, snd::vfx_radio_get_damage_8);
        case 11:
            return call(fn::choose, snd::vfx_radio_hint_mine_3);
        case 12:
            return call(fn::choose, snd::vfx_radio_last_life_1, snd::vfx_radio_last_life_2, snd::vfx_radio_last_life_3);
        case 13:
            // This clip is also in the pool of type 10, where it is one of eight; here it is the
            // certain result.
            return call(fn::choose, snd::vfx_radio_get_damage_1);
        case 14:
            return call(fn::choose, snd::vfx_radio_final_boss_a_1, snd::vfx_radio_final_boss_a_2,
                        snd::vfx_radio_final_boss_a_3);
        case 15:
            return call(fn::choose, snd::vfx_radio_final_boss_b);
        case 16:
            return call(fn::choose, snd::vfx_radio_final_boss_c);
        default:
            // No case draws the ending clips, though the subtitle table below covers them.
            return noone;
    }
}

namespace {

// The subtitles of the pilot's clips, in the clips' index order from the first.
constexpr const char* kSubtitles[] = {
    // vfx_radio_ending_a_1 .. _3, vfx_radio_ending_b_1, _2
    "COMMAND, MISSION COMPLETE... HEADING HOME...",
    "EARTH... IT'S BEEN SO LONG... TIME TO HEAD HOME...",
    "IT'S BEEN A LONG JOURNEY, BUT NOW I CAN GET HOME...",
    "HEY, CATCH ME LATER, I'LL BUY YOU A BEER!",
    "YOU DID GREAT! WOULDN'T MIND YOU JOINING ME ON MY NEXT MISSION!",
    // vfx_radio_final_boss_a_1 .. _3, _b, _c
    "LET'S FINISH THIS!",
    "ALL RIGHT, IT'S TIME TO FINISH THIS!",
    "COMMAND, I'M GONNA TAKE THIS THING DOWN.",
    "YOUR TIME IS OVER... MONSTER!",
    "WHAT?! I DON'T HAVE ENOUGH EMERALD POWER?!",
    // vfx_radio_hit_enemy_1 .. _8
    "GET OUT OF MY WAY!",
    "YEAH! I'M THE BEST!",
    "OH, YEAH! YIIHAAA!",
    "TAKE THAT!",
    "BOOM!",
    "MAN, I'M GOOD... IF I DO SAY SO MYSELF.",
    "BINGO!",
    "HAHA, YEAH, FUCK THAT THING!",
    // vfx_radio_get_damage_1 .. _8
    "AARGH!",
    "COMMAND, I'M HIT!",
    "ARGHFF!",
    "I'M TOO OLD FOR THIS SHIT...",
    "WHAT THE HECK!",
    "THIS IS GETTING REAL HARD...",
    "WHAT THE FUCK WAS THAT?!",
    "OH, SHIT!",
    // vfx_radio_last_life_1 .. _3
    "I'D BETTER TRY NOT TO GET HIT.",
    "THIS SHIP'S NOT GONNA TAKE A LOT OF HITS.",
    "THIS SHIP IS A BUCKET OF BOLTS, IT'S NOT GONNA TAKE MUCH DAMAGE.",
    // vfx_radio_hint_laser_1 .. _3
    "HEY, LOOKS LIKE I CAN TURN THOSE LASER ON...",
    "THAT LASER JUST ACTIVATED... WAS THAT ME?",
    "HEY, I THINK I ACTIVATED THAT LASER...",
    // vfx_radio_hint_mine_1 .. _3
    "GOTTA LOOK OUT FOR THOSE MINES...",
    "I'D BETTER STAY CLEAR FOR THOSE MINES.",
    "WHAT THE...? THOSE MINES ARE ACTIVATED IF I PASS TOO CLOSE?",
    // vfx_radio_hint_block_1 .. _3
    "THOSE BLOCKS SEEM INDESTRUCTIBLE...",
    "CAN'T PUT A DENT IN THESE BLOCKS!",
    "THIS IS RIDICULOUS, THOSE BLOCKS SEEM INDESTRUCTIBLE!",
    // vfx_radio_hint_rock_1 .. _3
    "THOSE ROCKS DON'T SEEM TOO STRONG...",
    "THAT ROCK IS NOT GONNA LAST.",
    "THOSE ROCKS DON'T STAND A CHANCE!",
    // vfx_radio_hint_alien_1 .. _3
    "OH, I CAN'T DESTROY THOSE CRYSTALLIZED ALIENS...",
    "HUH? THOSE CRYSTALLIZED ALIENS CAN'T BE DESTROYED...",
    "HHMM... THOSE CRYSTALLIZED ALIENS CAN'T BE DESTROYED...",
    // vfx_radio_boss_appear_1 .. _5
    "WHAT THE HECK IS THIS?!",
    "OH, THIS HAS TO BE A JOKE...",
    "WHAT? YOU HAVEN'T HAD ENOUGH YET?",
    "THIS'LL BE A PIECE OK CAKE.",
    "OK, LET'S DO THIS!",
    // vfx_radio_mission_start_1 .. _8
    "WHAT! HOW MANY?",
    "UGH, I NEED A NEW JOB...",
    "HOLY CRAP, THAT'S A LOT OF THEM!",
    "HMPH... THAT'S ALL? I'VE SEEN MORE CROWDED STREETS ON EARTH.",
    "ANOTHER DAY, ANOTHER ALIEN ARMY TO KILL.",
    "ALIENS, OBSTACLES AND A LITTLE SPACESHIP... STORY OF MY LIFE.",
    "THERE'S GOTTA BE A BETTER WAY TO MAKE A LIVING...",
    "COMMAND, I'M ENGAGING THE TARGETS.",
    // vfx_radio_mission_end_1 .. _12
    "COMMAND, WHEN I GET BACK, I'M GONNA NEED A NEW SHIP.",
    "AHHH... MADE IT OUT IN ONE PIECE!",
    "BATTLES LIKE THIS WERE NOT IN THE JOB DESCRIPTION...",
    "HA, THAT'LL BE A STORY TO TELL THE GRAND KIDS.",
    "THAT WAS WAY TOO CLOSE FOR COMFORT!",
    "WOW, THAT WAS A CLOSE ONE!",
    "MAN, THAT WAS TOUGH.",
    "COMMAND, I'M SERIOUSLY DOUBLING MY FEE FOR THE NEXT MISSION.",
    "COMMAND, SERIOUSLY, I WANT TWICE THE PAY NEXT TIME.",
    "THAT WAS A HELL OF A FIGHT... I'M NOT SURE HOW I MADE IT THROUGH THAT.",
    "I'M STILL ALIVE? WOW, WHAT A FIGHT...",
    "COMMAND, THE TARGET IS DOWN.",
};
// The subtitle at position i belongs to the clip with index kFirstClip + i, so the table's order
// must follow the sound indexes exactly.
constexpr int32_t kFirstClip = snd::vfx_radio_ending_a_1;
constexpr int32_t kClipCount = static_cast<int32_t>(sizeof kSubtitles / sizeof kSubtitles[0]);
// A line added or lost stops the build, and so does a forgotten comma, which would join two
// subtitles into one and give 68. Two swapped lines pass unnoticed.
static_assert(kClipCount == 69, "a subtitle for each of the pilot's clips");
// The last position is 68, so the last clip must lie 68 indexes after the first. A sound inserted
// between them breaks this check until the table is brought into line.
static_assert(kFirstClip + kClipCount - 1 == snd::vfx_radio_mission_end_12, "the clips are in one run of indexes");

}  // namespace

// clip: its subtitle; undefined for a clip that has none.
QSL_SCRIPT(scr_ingame_radio_get_text) {
    // Comparing instead of indexing the table with the argument keeps odd values harmless: one
    // that is no clip index in the run matches nothing. For kFirstClip + 10 the loop stops at i =
    // 10, the first hit-enemy line, "GET OUT OF MY WAY!".
    for (int32_t i = 0; i < kClipCount; ++i) {
        if (arg(0) == kFirstClip + i) return kSubtitles[i];
    }
    // The noone that scr_ingame_radio_get_vfx gives for an unknown type ends here as well.
    return Value::Undefined();
}
