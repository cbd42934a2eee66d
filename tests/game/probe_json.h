// A harness probe's text read as JSON (json-c): its instances in id order, their
// fields, the probe's globals and voices. One Probe owns its parsed tree.
#pragma once

#include <json.h>

#include <cmath>
#include <string>
#include <vector>

namespace probe_json {

class Probe {
public:
    explicit Probe(const std::string& text) : root_(json_tokener_parse(text.c_str())) {}
    ~Probe() {
        if (root_ != nullptr) json_object_put(root_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool Valid() const { return root_ != nullptr; }
    int Step() const { return static_cast<int>(json_object_get_int(Member(root_, "step"))); }

    // Every instance in id order, or those of one object.
    std::vector<json_object*> Instances(const std::string& object = "") const {
        std::vector<json_object*> out;
        json_object* list = Member(root_, "instances");
        for (size_t i = 0; list != nullptr && i < json_object_array_length(list); ++i) {
            json_object* instance = json_object_array_get_idx(list, i);
            if (object.empty() || Text(instance, "object") == object) out.push_back(instance);
        }
        return out;
    }
    // The objects of the instances, in id order.
    std::vector<std::string> Objects() const {
        std::vector<std::string> out;
        for (json_object* instance : Instances()) out.push_back(Text(instance, "object"));
        return out;
    }
    // A field of the first instance of an object (NAN / "<none>" when there is none).
    double Number(const std::string& object, const std::string& field) const {
        const std::vector<json_object*> found = Instances(object);
        return found.empty() ? NAN : Number(found[0], field);
    }
    std::string Text(const std::string& object, const std::string& field) const {
        const std::vector<json_object*> found = Instances(object);
        return found.empty() ? "<none>" : Text(found[0], field);
    }
    double Global(const std::string& name) const { return Number(Member(root_, "globals"), name); }
    // The sounds of the voices playing, in voice order.
    std::vector<json_object*> Voices() const {
        std::vector<json_object*> out;
        json_object* list = Member(root_, "voices");
        for (size_t i = 0; list != nullptr && i < json_object_array_length(list); ++i) {
            out.push_back(json_object_array_get_idx(list, i));
        }
        return out;
    }
    std::vector<std::string> Sounds() const {
        std::vector<std::string> out;
        for (json_object* voice : Voices()) out.push_back(Text(voice, "sound"));
        return out;
    }

    // The axis dead zone of the pad in runner slot `slot` (NAN when it is not connected).
    double DeadZone(int slot) const {
        json_object* list = Member(root_, "pads");
        for (size_t i = 0; list != nullptr && i < json_object_array_length(list); ++i) {
            json_object* pad = json_object_array_get_idx(list, i);
            if (Number(pad, "pad") == slot) return Number(pad, "deadzone");
        }
        return NAN;
    }

    static json_object* Member(json_object* o, const std::string& name) {
        json_object* value = nullptr;
        return o != nullptr && json_object_object_get_ex(o, name.c_str(), &value) ? value : nullptr;
    }
    static double Number(json_object* o, const std::string& name) {
        json_object* value = Member(o, name);
        if (value == nullptr) return NAN;
        const json_type type = json_object_get_type(value);
        return type == json_type_double || type == json_type_int ? json_object_get_double(value) : NAN;
    }
    static std::string Text(json_object* o, const std::string& name) {
        json_object* value = Member(o, name);
        if (value == nullptr) return "<none>";
        return json_object_get_type(value) == json_type_string ? json_object_get_string(value)
                                                               : json_object_to_json_string(value);
    }
    // Element i of an array field ("alarms", an array variable).
    static double Element(json_object* o, const std::string& name, size_t i) {
        json_object* value = Member(o, name);
        if (value == nullptr || json_object_get_type(value) != json_type_array) return NAN;
        if (i >= json_object_array_length(value)) return NAN;
        return json_object_get_double(json_object_array_get_idx(value, i));
    }

private:
    json_object* root_;
};

}  // namespace probe_json
