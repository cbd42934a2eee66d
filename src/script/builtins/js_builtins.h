// The object model's constructors and prototypes. JS_Init runs these builders in
// a fixed order after the global object's own part: Function, Object, Array,
// String, Math, Boolean, the errors, Number, Date, RegExp and JSON. Each one puts
// its constructor (or, for Math and JSON, its object) on the global object and
// sets the prototype pointer the rest of the object model reads.
//
// Main thread only.
#pragma once

void JS_InitFunction();         // Function and Function.prototype (function_prototype)
void JS_InitObjectPrototype();  // Object and Object.prototype (object_prototype)
void JS_InitArray();            // Array and Array.prototype (array_prototype)
void JS_InitString();           // String and String.prototype (string_prototype)
void JS_InitMath();             // Math (math_object)
void JS_InitBoolean();          // Boolean and Boolean.prototype (function_prototype)
void JS_InitErrors();           // the seven error constructors (error_prototype)
void JS_InitNumber();           // Number and Number.prototype (number_prototype)
void JS_InitDate();             // Date and Date.prototype (date_prototype)
void JS_InitRegExp();           // RegExp, a stub (date_prototype)
void JS_InitJSON();             // JSON (json_object)
