#pragma once
// The anchor of the drawing benchmarks: SDL_Renderer on OpenGL (batching on) drawing
// into a target texture the size of our back buffer, cleared to black and read back
// every frame, as our side is.

#include <SDL.h>

#include <cstdint>
#include <vector>

struct SdlRendererAnchor {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;
    int width = 0;
    std::vector<uint32_t> pixels;

    bool Start(int w, int h) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        window = SDL_CreateWindow("sdl", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return false;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer == nullptr) return false;
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (target == nullptr) return false;
        width = w;
        pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        return true;
    }

    // A blended static texture holding the given ARGB pixels, or null.
    SDL_Texture* MakeTexture(const std::vector<uint32_t>& argb, int w, int h) const {
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (texture == nullptr) return nullptr;
        SDL_UpdateTexture(texture, nullptr, argb.data(), w * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        return texture;
    }

    template <typename Draw>
    void Frame(Draw draw) {
        SDL_SetRenderTarget(renderer, target);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        draw();
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
    }
};
