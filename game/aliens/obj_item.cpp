// The pickups: gems and big gems, the stage's emeralds and its three upgrades. An item
// drifts down at the speed its creator gave it and is removed past the bottom of the
// play field. The ship's first touch (while it can pick items) plays the item's sound,
// books it and plays the pick-up animation, at whose end the item is gone; later
// touches book nothing.
#include "qsl.h"

using namespace qsl;

namespace {

// Waiting and still; tag 0 for the gems and the emerald (the dropping alien sets its
// own), the upgrade's place for an upgrade.
void ItemCreate(Frame& f, int32_t tag) {
    f.self[iv::view_limit_y] = f.self[bv::view_hview[0]] + 16;
    f.self[iv::item_speed] = 0;
    f.self[iv::item_state] = 0;
    f.self[iv::tag] = tag;
    f.self[bv::image_speed] = 0.18;
    f.self[bv::depth] = 0;
}

// Drifting in both states, so a picked item can leave the field before its animation ends.
void ItemStep(Frame& f) {
    f.self[bv::y] += f.self[iv::item_speed];
    if (f.self[bv::y] > f.self[iv::view_limit_y]) f.call(fn::instance_destroy);
}

// Whether the ship touching the item (other) picks it up now.
bool Pickable(Frame& f) { return f.self[iv::item_state] == 0 && whole(f.other[iv::can_pick_items]) > 0; }

// The pick-up animation from its first frame.
void Picked(Frame& f, int32_t sprite) {
    f.self[iv::item_state] = 1;
    f.self[bv::sprite_index] = sprite;
    f.self[bv::image_index] = 0;
}

// A gem's worth, doubled for a ship with the gems doubler.
void BookGems(Frame& f, int32_t gems) {
    if (f.other[iv::ship_feature] == 4) {
        f.call(scr::ingame_controller_gems_add, gems * 2);
    } else {
        f.call(scr::ingame_controller_gems_add, gems);
    }
}

// An upgrade is marked taken on the HUD's panel, then on the stage controller.
void BookUpgrade(Frame& f) {
    const Value element = f.self[iv::tag] - 1;
    for (auto _ : f.with(obj::ui_ingame_l)) f.self[iv::a_upgrades][element] = 1;
    for (auto _ : f.with(obj::controller_game)) f.self[iv::a_upgrades][element] = 1;
}

// The end of the pick-up animation removes the item; a waiting item's idle loop repeats.
void ItemEnd(Frame& f) {
    if (f.self[iv::item_state] == 1) f.call(fn::instance_destroy);
}

}  // namespace

QSL_EVENT(obj_item_gem, Create) { ItemCreate(*this, 0); }
QSL_EVENT(obj_item_gem, Step) { ItemStep(*this); }
QSL_EVENT(obj_item_gem, Collision(obj_player)) {
    if (!Pickable(*this)) return;
    call(scr::audio_sfx_play, snd::sfx_item_gem);
    Picked(*this, spr::item_gem_pick);
    BookGems(*this, 1);
}
QSL_EVENT(obj_item_gem, AnimationEnd) { ItemEnd(*this); }

QSL_EVENT(obj_item_gem_big, Create) { ItemCreate(*this, 0); }
QSL_EVENT(obj_item_gem_big, Step) { ItemStep(*this); }
QSL_EVENT(obj_item_gem_big, Collision(obj_player)) {
    if (!Pickable(*this)) return;
    call(scr::audio_sfx_play, snd::sfx_item_gem);
    Picked(*this, spr::item_big_gem_pick);
    BookGems(*this, 5);
}
QSL_EVENT(obj_item_gem_big, AnimationEnd) { ItemEnd(*this); }

// The emerald counts for the stage and lights its place on the HUD's panel.
QSL_EVENT(obj_item_emerald, Create) { ItemCreate(*this, 0); }
QSL_EVENT(obj_item_emerald, Step) { ItemStep(*this); }
QSL_EVENT(obj_item_emerald, Collision(obj_player)) {
    if (!Pickable(*this)) return;
    call(scr::audio_sfx_play, snd::sfx_item_emerald);
    set(obj::controller_game, iv::num_emeralds, get(obj::controller_game, iv::num_emeralds) + 1);
    const Value element = self[iv::tag] - 1;
    for (auto _ : with(obj::ui_ingame_l)) self[iv::a_emeralds][element] = 1;
    Picked(*this, spr::item_emerald_pick);
}
QSL_EVENT(obj_item_emerald, AnimationEnd) { ItemEnd(*this); }

QSL_EVENT(obj_item_upgrade_defense, Create) { ItemCreate(*this, 1); }
QSL_EVENT(obj_item_upgrade_defense, Step) { ItemStep(*this); }
QSL_EVENT(obj_item_upgrade_defense, Collision(obj_player)) {
    if (!Pickable(*this)) return;
    call(scr::audio_sfx_play, snd::sfx_item_upgrade);
    BookUpgrade(*this);
    Picked(*this, spr::item_upgrade_defense_pick);
}
QSL_EVENT(obj_item_upgrade_defense, AnimationEnd) { ItemEnd(*this); }

QSL_EVENT(obj_item_upgrade_attack, Create) { ItemCreate(*this, 2); }
QSL_EVENT(obj_item_upgrade_attack, Step) { ItemStep(*this); }
QSL_EVENT(obj_item_upgrade_attack, Collision(obj_player)) {
    if (!Pickable(*this)) return;
    call(scr::audio_sfx_play, snd::sfx_item_upgrade);
    BookUpgrade(*this);
    Picked(*this, spr::item_upgrade_attack_pick);
}
QSL_EVENT(obj_item_upgrade_attack, AnimationEnd) { ItemEnd(*this); }

QSL_EVENT(obj_item_upgrade_speed, Create) { ItemCreate(*this, 3); }
QSL_EVENT(obj_item_upgrade_speed, Step) { ItemStep(*this); }
QSL_EVENT(obj_item_upgrade_speed, Collision(obj_player)) {
    if (!Pickable(*this)) return;
    call(scr::audio_sfx_play, snd::sfx_item_upgrade);
    BookUpgrade(*this);
    Picked(*this, spr::item_upgrade_speed_pick);
}
QSL_EVENT(obj_item_upgrade_speed, AnimationEnd) { ItemEnd(*this); }
