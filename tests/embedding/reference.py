"""Writes reference.json: what independent implementations make of the tests' small model.

Run it in a folder where `npm install @huggingface/tokenizers` has been run, with Debian's python3-torch. It is needed
only to add a case.
"""
import json
import pathlib
import subprocess

import torch

WIDTH, LAYERS, INTERMEDIATE, MAX_TOKENS = 384, 2, 48, 256
VOCABULARY = """[PAD] [UNK] [CLS] [SEP] i keep my promise ##s ##d un ##kept ##keep ##able a ##a cafe naive istanbul t don
    . , ' ’ - — $ ^ ! # 1 ##0 ##€ 约 束 ᄒ ##ᅡ ##ᆫ λογ ##οι""".split()
TEXTS = [
    "I keep my promises.",
    "",
    "Unkeepable,  unkept\tPROMISED\r\nunkeeps unknown",
    "Café cafe\u0301 NAÏVE İstanbul ΛΌΓΟΙ 한",
    "don't don’t—$10^100€!##s",
    "my约束i 誓 🙂",
    "ke\u200bep\u00a0pro\x00mi\ufffdse\u2028m\x07y",
    "a" * 100 + " " + "a" * 101,
    "promises " * 200,
]

TOKENIZE = """
import { Tokenizer } from "@huggingface/tokenizers";
import { readFileSync } from "fs";
const { vocab, texts } = JSON.parse(readFileSync(0, "utf8"));
const tokenizer = new Tokenizer({
  added_tokens: [],
  normalizer: { type: "BertNormalizer", clean_text: true, handle_chinese_chars: true, strip_accents: null, lowercase: true },
  pre_tokenizer: { type: "BertPreTokenizer" },
  model: { type: "WordPiece", vocab, unk_token: "[UNK]", continuing_subword_prefix: "##", max_input_chars_per_word: 100 },
  post_processor: null,
  decoder: null,
}, {});
console.log(JSON.stringify(texts.map((text) => tokenizer.encode(text).ids)));
"""

state = 1


def tensor(*shape, centre=0.0):
    """The next weights of tests/harness/sentence_model.cpp."""
    global state
    values = []
    for _ in range(torch.Size(shape).numel()):
        state = (state * 1664525 + 1013904223) % 2**32
        values.append(centre + ((state >> 16) / 65536 - 0.5) / 4)
    return torch.tensor(values).reshape(shape)


def fill(module, centre=0.0):
    module.weight.data = tensor(*module.weight.shape, centre=centre)
    module.bias.data = tensor(*module.bias.shape)
    return module


def layer():
    result = torch.nn.TransformerEncoderLayer(WIDTH, 12, INTERMEDIATE, dropout=0, activation="gelu", layer_norm_eps=1e-12)
    projections = [fill(torch.nn.Linear(WIDTH, WIDTH)) for _ in range(3)]
    result.self_attn.in_proj_weight.data = torch.cat([projection.weight for projection in projections])
    result.self_attn.in_proj_bias.data = torch.cat([projection.bias for projection in projections])
    fill(result.self_attn.out_proj)
    fill(result.norm1, 1.0)
    fill(result.linear1)
    fill(result.linear2)
    fill(result.norm2, 1.0)
    return result


words, positions, segments = tensor(len(VOCABULARY), WIDTH), tensor(MAX_TOKENS, WIDTH), tensor(2, WIDTH)
network = torch.nn.Sequential(fill(torch.nn.LayerNorm(WIDTH, eps=1e-12), 1.0), *(layer() for _ in range(LAYERS)))

request = json.dumps({"vocab": {piece: token for token, piece in enumerate(VOCABULARY)}, "texts": TEXTS})
cases = []
for text, pieces in zip(TEXTS, json.loads(subprocess.check_output(["node", "--input-type=module", "-e", TOKENIZE], input=request, text=True))):
    tokens = [VOCABULARY.index("[CLS]"), *pieces[: MAX_TOKENS - 2], VOCABULARY.index("[SEP]")]
    states = network((words[tokens] + positions[: len(tokens)] + segments[0]).unsqueeze(1))
    vector = torch.nn.functional.normalize(states.mean(0))[0]
    cases.append(json.dumps({"text": text, "tokens": tokens, "every_16th": [round(x, 7) for x in vector[::16].tolist()]}))

pathlib.Path(__file__).with_name("reference.json").write_text(
    '{"vocabulary": %s,\n "cases": [\n  %s\n]}\n' % (json.dumps(VOCABULARY), ",\n  ".join(cases)))
