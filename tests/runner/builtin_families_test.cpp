#include <gtest/gtest.h>

#include "core/registry/builtin_registry.h"
#include "runner/builtin_families.h"

// The families linked into the runner are registered by InitQSLFunctions once
// their registrars are installed, each under its own family.
TEST(BuiltinFamilies, LinkedFamiliesRegisterTheirBuiltins) {
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();

    struct Case {
        const char* name;
        BuiltinFamily family;
    };
    for (const Case& c :
         {Case{"buffer_create", BuiltinFamily::Buffer}, Case{"ds_exists", BuiltinFamily::DataStructures},
          Case{"point_direction", BuiltinFamily::Math}, Case{"string_pos", BuiltinFamily::Math},
          Case{"array_get_2D", BuiltinFamily::Math}, Case{"file_text_open_read", BuiltinFamily::File},
          Case{"ini_open", BuiltinFamily::File}, Case{"show_debug_message", BuiltinFamily::Misc},
          Case{"draw_sprite", BuiltinFamily::Graphic}, Case{"tile_add", BuiltinFamily::Graphic}}) {
        SCOPED_TRACE(c.name);
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id));
        int32_t first = 0, count = 0;
        Builtin_GetFamilyRange(c.family, &first, &count);
        EXPECT_GE(id, first);
        EXPECT_LT(id, first + count);
    }
    Builtin_FreeTable();
}

// "Buffers..": the 22 vertex-buffer builtins come right after the buffer builtins;
// "3D..": the model builtins are among the d3d family's.
TEST(BuiltinFamilies, VertexBuffersFollowTheBuffersAndModelsJoinTheD3DFamily) {
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    int32_t bufferFirst = 0, bufferCount = 0, first = 0, count = 0;
    Builtin_GetFamilyRange(BuiltinFamily::Buffer, &bufferFirst, &bufferCount);
    Builtin_GetFamilyRange(BuiltinFamily::VertexBuffer, &first, &count);
    EXPECT_EQ(first, bufferFirst + bufferCount);
    EXPECT_EQ(count, 22);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("vertex_create_buffer", &id));
    EXPECT_EQ(id, first);
    ASSERT_TRUE(Function_Find("d3d_model_draw", &id));
    Builtin_GetFamilyRange(BuiltinFamily::Graphics3D, &first, &count);
    EXPECT_EQ(count, 95);
    EXPECT_GE(id, first);
    EXPECT_LT(id, first + count);
    Builtin_FreeTable();
}
