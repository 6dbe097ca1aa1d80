-- Neovim's own client against qz-lsp, as an editor user meets it: open a
-- file of an indexed tree, jump to a definition, list references, hover a
-- macro, outline a file, edit without saving, and ask for a rename the
-- server does not offer. Run headless by nvim_test.sh; exits 0 when every
-- check holds, 1 otherwise, printing each failed check.
local server = os.getenv('QZ_LSP')
local root = os.getenv('QZ_ROOT')
local failed = {}

local function check(ok, what)
  if not ok then table.insert(failed, what) end
end

local function finish()
  for _, f in ipairs(failed) do io.stdout:write('FAIL: ' .. f .. '\n') end
  io.stdout:write(#failed == 0 and 'nvim test: all checks hold\n' or '')
  vim.cmd(#failed == 0 and 'qall!' or 'cquit!')
end

local ok, err = pcall(function()
  vim.cmd('edit ' .. root .. '/main.c')
  local buf = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({ name = 'qz', cmd = { server }, root_dir = root })
  check(id ~= nil, 'the client starts the server')
  vim.lsp.buf_attach_client(buf, id)
  local client = vim.lsp.get_client_by_id(id)
  check(vim.wait(5000, function() return client.initialized end, 20), 'the server is initialized')
  check(client.offset_encoding == 'utf-16', 'positions in UTF-16, what this client offers')

  local uri = vim.uri_from_bufnr(buf)
  local function ask(method, line, character, extra)
    local params = { textDocument = { uri = uri }, position = { line = line, character = character } }
    for k, v in pairs(extra or {}) do params[k] = v end
    local answers = vim.lsp.buf_request_sync(buf, method, params, 5000)
    check(answers ~= nil and answers[id] ~= nil, method .. ' is answered')
    return answers and answers[id] or {}
  end

  -- main.c line 3 (0-based) is "    /* é */ return twice(LIMIT);": "é" is
  -- two bytes and one UTF-16 unit, so twice starts at character 19.
  vim.api.nvim_win_set_cursor(0, { 4, 21 })
  vim.lsp.buf.definition()
  check(vim.wait(5000, function() return vim.api.nvim_buf_get_name(0):match('util%.c$') ~= nil end, 20),
        'definition jumps to util.c')
  local pos = vim.api.nvim_win_get_cursor(0)
  check(pos[1] == 2 and pos[2] == 4, 'definition lands on twice in util.c (line 2, column 4), got ' ..
        pos[1] .. ':' .. pos[2])
  vim.cmd('buffer ' .. buf)

  local refs = ask('textDocument/references', 3, 20, { context = { includeDeclaration = true } })
  local where = {}
  for _, l in ipairs(refs.result or {}) do
    table.insert(where, vim.fn.fnamemodify(vim.uri_to_fname(l.uri), ':t') .. ':' .. l.range.start.line ..
                 ':' .. l.range.start.character)
  end
  table.sort(where)
  check(table.concat(where, ' ') == 'main.c:3:19 util.c:1:4 util.h:2:4',
        'references of twice, got ' .. table.concat(where, ' '))

  local hover = ask('textDocument/hover', 3, 27)
  local value = hover.result and hover.result.contents and hover.result.contents.value or ''
  check(value:find('#define LIMIT \\\n  (3 + 4)', 1, true) ~= nil, 'hover shows the whole #define, got ' .. value)

  local symbols = vim.lsp.buf_request_sync(buf, 'textDocument/documentSymbol',
                                           { textDocument = { uri = vim.uri_from_fname(root .. '/util.h') } }, 5000)
  local names = {}
  for _, s in ipairs(symbols and symbols[id] and symbols[id].result or {}) do
    local kids = {}
    for _, c in ipairs(s.children or {}) do table.insert(kids, c.name) end
    table.insert(names, s.name .. (#kids > 0 and '(' .. table.concat(kids, ',') .. ')' or ''))
  end
  check(table.concat(names, ' ') == 'LIMIT pair(a,b)', 'symbols of util.h, got ' .. table.concat(names, ' '))

  -- An unsaved edit: a new function below main, asked about before any save.
  vim.api.nvim_buf_set_lines(buf, -1, -1, false, { 'int fresh(void) { return twice(2); }' })
  local fresh = ask('textDocument/definition', 5, 5)
  local loc = fresh.result and fresh.result[1]
  check(loc ~= nil and loc.range.start.line == 5 and loc.range.start.character == 4,
        'the unsaved function is found in the buffer')

  -- The server offers no rename: the client will not send it, and a request
  -- sent all the same is refused as a method it does not have.
  check(not client.supports_method('textDocument/rename'), 'rename is not offered')
  local rename = client.request_sync('textDocument/rename', { textDocument = { uri = uri },
    position = { line = 3, character = 20 }, newName = 'thrice' }, 5000, buf)
  check(rename ~= nil and rename.err ~= nil and rename.err.code == -32601,
        'a rename request is answered with -32601')

  client.stop()
  check(vim.wait(5000, function() return client.is_stopped() end, 20), 'the server stops on request')
end)
if not ok then table.insert(failed, 'error: ' .. tostring(err)) end
finish()
