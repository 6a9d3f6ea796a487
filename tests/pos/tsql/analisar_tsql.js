// Reads T-SQL texts with the SQL Server grammar of antlr4ts-sql and reports every syntax error.
//   node analisar_tsql.js FILE_OR_FOLDER...
// Each file is one batch as the program sends it: its ":name" parameters, which the driver
// binds, are read as "@name" variables. Exit code 0 when every text parses, 1 otherwise.
'use strict';
const fs = require('fs');
const path = require('path');
const antlr = require('antlr4ts');
const { PredictionMode } = require('antlr4ts/atn/PredictionMode');
const { BailErrorStrategy } = require('antlr4ts/BailErrorStrategy');
const { DefaultErrorStrategy } = require('antlr4ts/DefaultErrorStrategy');
const { TSqlLexer } = require('antlr4ts-sql/dist/src/grammar-output/tsql/TSqlLexer');
const { TSqlParser } = require('antlr4ts-sql/dist/src/grammar-output/tsql/TSqlParser');

// The grammar's keywords are upper case: the lexer looks at the text upper-cased, the tokens
// keep it as written.
function MaiusculasParaOLexer(fluxo) {
  return new Proxy(fluxo, {
    get(alvo, nome) {
      if (nome === 'LA') {
        return (i) => {
          const c = alvo.LA(i);
          return c <= 0 ? c : String.fromCodePoint(c).toUpperCase().codePointAt(0);
        };
      }
      const v = alvo[nome];
      return typeof v === 'function' ? v.bind(alvo) : v;
    },
  });
}

function Parametros(texto) {
  return texto.replace(/(^|[^\w@:]):([A-Za-z_]\w*)/g, '$1@$2');
}

function Analisar(texto) {
  const erros = [];
  const ouvinte = {
    syntaxError(_r, _s, linha, coluna, mensagem) { erros.push(`${linha}:${coluna} ${mensagem}`); },
  };
  const montar = () => {
    const lexer = new TSqlLexer(MaiusculasParaOLexer(antlr.CharStreams.fromString(texto)));
    lexer.removeErrorListeners();
    lexer.addErrorListener(ouvinte);
    const parser = new TSqlParser(new antlr.CommonTokenStream(lexer));
    parser.removeErrorListeners();
    return parser;
  };
  // the fast prediction first; only a text it cannot take is read again with the full one
  const rapido = montar();
  rapido.interpreter.setPredictionMode(PredictionMode.SLL);
  rapido.errorHandler = new BailErrorStrategy();
  try {
    rapido.tsql_file();
    if (erros.length === 0) return erros;
  } catch (e) {
    // fall through to the full prediction
  }
  erros.length = 0;
  const completo = montar();
  completo.errorHandler = new DefaultErrorStrategy();
  completo.addErrorListener(ouvinte);
  completo.tsql_file();
  return erros;
}

function Arquivos(caminho) {
  if (!fs.statSync(caminho).isDirectory()) return [caminho];
  return fs.readdirSync(caminho).sort().map((n) => path.join(caminho, n)).filter((p) => fs.statSync(p).isFile());
}

const arquivos = process.argv.slice(2).flatMap(Arquivos);
if (arquivos.length === 0) {
  console.error('nenhum texto para ler');
  process.exit(1);
}
let falhas = 0;
for (const arquivo of arquivos) {
  const texto = fs.readFileSync(arquivo, 'utf8');
  const erros = texto.trim() === '' ? ['texto vazio'] : Analisar(Parametros(texto));
  if (erros.length > 0) {
    ++falhas;
    console.log(`${arquivo}:`);
    for (const e of erros.slice(0, 5)) console.log(`  ${e.length > 240 ? e.slice(0, 240) + "..." : e}`);
  }
}
console.log(`${arquivos.length - falhas} de ${arquivos.length} textos T-SQL lidos sem erro`);
process.exit(falhas === 0 ? 0 : 1);
