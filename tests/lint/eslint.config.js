// ESLint as GNOME Shell lints its own JavaScript: the rules and globals of GNOME Shell's
// lint/eslintrc-gjs.yml (GJS's shared configuration, published since as eslint-config-gnome's
// `recommended`, which is not on npm) and the rules GNOME Shell's eslint.config.js adds to them,
// at the ESLint version GNOME Shell's tools/package-lock.json pins. Left out: the JSDoc rules
// (eslint-config-gnome's separate `jsdoc` part), as this code says what a function is for in a
// line comment.
//
// Two kinds of source: what GNOME 43 and 44 load with imports (the 43 entries, and the files
// both entries share, which the build, or the harness for its helper extension, turns into ES
// modules for 45+ by appending an export line) and the harness's gjs scripts are legacy
// scripts; the 45+ entries and the gjs tests are ES modules. Code that runs inside the shell also sees the shell's `global`.
//
// Run from the tree's top: tests/lint/node_modules/.bin/eslint -c tests/lint/eslint.config.js FILE...
// (tests/check_style.sh does, over every tracked JavaScript file). zipConfig() lints an unpacked
// extension zip, where only the zip tells the two kinds apart (tests/gnome/check_review.py).
import js from '@eslint/js';
import {defineConfig} from 'eslint/config';

// GJS's own globals, as GNOME Shell declares them.
const gjsGlobals = {
    ARGV: 'readonly',
    Debugger: 'readonly',
    GIRepositoryGType: 'readonly',
    globalThis: 'readonly',
    imports: 'readonly',
    Intl: 'readonly',
    log: 'readonly',
    logError: 'readonly',
    print: 'readonly',
    printerr: 'readonly',
    window: 'readonly',
    TextEncoder: 'readonly',
    TextDecoder: 'readonly',
    console: 'readonly',
    setTimeout: 'readonly',
    setInterval: 'readonly',
    clearTimeout: 'readonly',
    clearInterval: 'readonly',
};

// lint/eslintrc-gjs.yml's rules, in its order.
const gjsRules = {
    'array-bracket-newline': ['error', 'consistent'],
    'array-bracket-spacing': ['error', 'never'],
    'array-callback-return': 'error',
    'arrow-parens': ['error', 'as-needed'],
    'arrow-spacing': 'error',
    'block-scoped-var': 'error',
    'block-spacing': 'error',
    'brace-style': 'error',
    'comma-dangle': ['error', {
        arrays: 'always-multiline',
        objects: 'always-multiline',
        imports: 'always-multiline',
        functions: 'never',
    }],
    'comma-spacing': ['error', {before: false, after: true}],
    'comma-style': ['error', 'last'],
    'computed-property-spacing': 'error',
    'curly': ['error', 'multi-or-nest', 'consistent'],
    'dot-location': ['error', 'property'],
    'eol-last': 'error',
    'eqeqeq': 'error',
    'func-call-spacing': 'error',
    'func-name-matching': 'error',
    'func-style': ['error', 'declaration', {allowArrowFunctions: true}],
    'indent': ['error', 4, {
        ignoredNodes: [
            // the body of GObject.registerClass need not be indented (meant to become a decorator)
            'CallExpression[callee.object.name=GObject][callee.property.name=registerClass] > ClassExpression:first-child',
        ],
        // chained member expressions may be dedented
        MemberExpression: 'off',
    }],
    'key-spacing': ['error', {beforeColon: false, afterColon: true}],
    'keyword-spacing': ['error', {before: true, after: true}],
    'linebreak-style': ['error', 'unix'],
    'lines-between-class-members': ['error', 'always', {exceptAfterSingleLine: true}],
    'max-nested-callbacks': 'error',
    'max-statements-per-line': 'error',
    'new-parens': 'error',
    'no-array-constructor': 'error',
    'no-await-in-loop': 'error',
    'no-caller': 'error',
    'no-constant-condition': ['error', {checkLoops: false}],
    'no-div-regex': 'error',
    'no-empty': ['error', {allowEmptyCatch: true}],
    'no-extra-bind': 'error',
    'no-extra-parens': ['error', 'all', {
        conditionalAssign: false,
        nestedBinaryExpressions: false,
        returnAssign: false,
    }],
    'no-implicit-coercion': ['error', {allow: ['!!']}],
    'no-invalid-this': 'error',
    'no-iterator': 'error',
    'no-label-var': 'error',
    'no-lonely-if': 'error',
    'no-loop-func': 'error',
    'no-nested-ternary': 'error',
    'no-new-object': 'error',
    'no-new-wrappers': 'error',
    'no-octal-escape': 'error',
    'no-proto': 'error',
    'no-prototype-builtins': 'off',
    'no-restricted-globals': ['error', 'window'],
    'no-restricted-properties': [
        'error',
        {object: 'imports', property: 'format', message: 'Use template strings'},
        {object: 'pkg', property: 'initFormat', message: 'Use template strings'},
        {object: 'Lang', property: 'copyProperties', message: 'Use Object.assign()'},
        {object: 'Lang', property: 'bind', message: 'Use arrow notation or Function.prototype.bind()'},
        {object: 'Lang', property: 'Class', message: 'Use ES6 classes'},
    ],
    'no-restricted-syntax': [
        'error',
        {
            selector: 'MethodDefinition[key.name="_init"] > FunctionExpression[params.length=1] > ' +
                'BlockStatement[body.length=1] CallExpression[arguments.length=1]' +
                '[callee.object.type="Super"][callee.property.name="_init"] > Identifier:first-child',
            message: '_init() that only calls super._init() is unnecessary',
        },
        {
            selector: 'MethodDefinition[key.name="_init"] > FunctionExpression[params.length=0] > ' +
                'BlockStatement[body.length=1] CallExpression[arguments.length=0]' +
                '[callee.object.type="Super"][callee.property.name="_init"]',
            message: '_init() that only calls super._init() is unnecessary',
        },
        {
            selector: 'BinaryExpression[operator="instanceof"][right.name="Array"]',
            message: 'Use Array.isArray()',
        },
    ],
    'no-return-assign': 'error',
    'no-return-await': 'error',
    'no-self-compare': 'error',
    'no-shadow': 'error',
    'no-shadow-restricted-names': 'error',
    'no-spaced-func': 'error',
    'no-tabs': 'error',
    'no-template-curly-in-string': 'error',
    'no-throw-literal': 'error',
    'no-trailing-spaces': 'error',
    'no-undef-init': 'error',
    'no-unneeded-ternary': 'error',
    'no-unused-expressions': 'error',
    'no-unused-vars': ['error', {
        // a suffix _ instead of a prefix, because of file-scope private variables
        varsIgnorePattern: '(^unused|_$)',
        argsIgnorePattern: '^(unused|_)',
    }],
    'no-useless-call': 'error',
    'no-useless-computed-key': 'error',
    'no-useless-concat': 'error',
    'no-useless-constructor': 'error',
    'no-useless-rename': 'error',
    'no-useless-return': 'error',
    'no-whitespace-before-property': 'error',
    'no-with': 'error',
    'nonblock-statement-body-position': ['error', 'below'],
    'object-curly-newline': ['error', {consistent: true, multiline: true}],
    'object-curly-spacing': 'error',
    'object-shorthand': 'error',
    'operator-assignment': 'error',
    'operator-linebreak': 'error',
    'padded-blocks': ['error', 'never'],
    'prefer-numeric-literals': 'error',
    'prefer-promise-reject-errors': 'error',
    'prefer-rest-params': 'error',
    'prefer-spread': 'error',
    'prefer-template': 'error',
    'quotes': ['error', 'single', {avoidEscape: true}],
    'require-await': 'error',
    'rest-spread-spacing': 'error',
    'semi': ['error', 'always'],
    'semi-spacing': ['error', {before: false, after: true}],
    'semi-style': 'error',
    'space-before-blocks': 'error',
    'space-before-function-paren': ['error', {
        named: 'never',
        // `function ()` and `async () =>` keep the space after the keyword
        anonymous: 'always',
        asyncArrow: 'always',
    }],
    'space-in-parens': 'error',
    'space-infix-ops': ['error', {int32Hint: false}],
    'space-unary-ops': 'error',
    'spaced-comment': 'error',
    'switch-colon-spacing': 'error',
    'symbol-description': 'error',
    'template-curly-spacing': 'error',
    'template-tag-spacing': 'error',
    'unicode-bom': 'error',
    'wrap-iife': ['error', 'inside'],
    'yield-star-spacing': 'error',
    'yoda': 'error',
};

// What GNOME Shell's own eslint.config.js sets on top (its lint/eslintrc-shell.yml before).
const shellRules = {
    'camelcase': ['error', {properties: 'never'}],
    'consistent-return': 'error',
    'eqeqeq': ['error', 'smart'],
    'key-spacing': ['error', {mode: 'minimum', beforeColon: false, afterColon: true}],
    'prefer-arrow-callback': 'error',
    'no-unused-vars': ['error', {
        varsIgnorePattern: '(^unused|_$)',
        argsIgnorePattern: '^(unused|_)',
        caughtErrorsIgnorePattern: '^(unused|_)',
    }],
};

const shellGlobals = {global: 'readonly'};

const base = [
    js.configs.recommended,
    {
        languageOptions: {ecmaVersion: 2022, sourceType: 'module', globals: gjsGlobals},
        rules: {...gjsRules, ...shellRules},
    },
];

export default defineConfig([
    {ignores: ['build/**', 'dist/**', '**/node_modules/**']},
    ...base,
    {
        // loaded by GNOME 43/44 with imports, or run by gjs without -m
        files: ['host/gnome/js/**/*.js', 'e2e/gnome/**/*.js'],
        ignores: ['host/gnome/js/**/*-45.js', 'e2e/gnome/e2e-helper*/**/*-45.js'],
        languageOptions: {sourceType: 'script'},
    },
    {
        // runs inside the shell
        files: ['host/gnome/js/**/*.js', 'e2e/gnome/e2e-helper*/**/*.js'],
        ignores: ['host/gnome/js/**/prefs-*.js', 'host/gnome/js/**/settingsPage.js'],
        languageOptions: {globals: shellGlobals},
    },
    {
        // KWin scripts: plain scripts in Qt's engine, with KWin's scripting globals
        files: ['host/plasma/js/**/*.js', 'e2e/plasma/**/*.js', 'bench/plasma/**/*.js'],
        languageOptions: {
            sourceType: 'script',
            globals: {
                workspace: 'readonly', options: 'readonly', readConfig: 'readonly',
                callDBus: 'readonly', QTimer: 'readonly',
            },
        },
    },
]);

// For the files of an unpacked extension zip, linted from inside its folder: all legacy scripts
// (the 43/44 zip) or all ES modules (45+); the shell's global for all but the preferences.
export function zipConfig(sourceType) {
    return defineConfig([
        ...base,
        {languageOptions: {sourceType}},
        {
            ignores: ['prefs.js', 'settingsPage.js'],
            languageOptions: {globals: shellGlobals},
        },
    ]);
}
